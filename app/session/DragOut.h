#pragma once

// Items leave the window as the file URLs of their media files. A drag is refused as a whole when
// any item cannot be reached, with one sentence for the status bar (dragRefusal); what a drag
// handed out is remembered, so a drop back into the window can tell its own drag from files
// dragged in from elsewhere. The mime data of a drag also carries the session's drag identity,
// so files dragged from another window or application never count as this window's own drag,
// even when they are the same files.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "ItemRow.h"
#include "ItemSelection.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QMimeData;

namespace Trovella {

class DisplayList;
class Revealer;
class SelectionModel;
class SessionState;
class SourceAccess;

class DragOut : public QObject {
    Q_OBJECT

public:
    // The mime type that names the session a drag came from.
    static QString sourceMimeType();

    // identity: names this window's drags; revealer: where revealInFinder shows files, none shows
    // nothing.
    DragOut(const SessionState& state, const DisplayList& display, const SelectionModel& selection,
        const SourceAccess& access, QUuid identity, Revealer* revealer, QObject* parent);
    ~DragOut() override;

    // Why the last drag was refused; none after a successful one, and cleared by a change of the
    // selection or the focus.
    const std::optional<QString>& dragRefusal() const { return m_dragRefusal; }
    const std::vector<ItemID>& draggedItemIDs() const { return m_draggedItemIDs; }

    // The file URLs of the items (ids, in order), or nothing at all when any of them (or any of
    // unresolved more) cannot be dragged; remembers what was dragged.
    QList<QUrl> dragOutURLs(const std::vector<ItemID>& ids, int unresolved);
    // The same for ids that may name items no longer in the catalogue (counted as missing).
    QList<QUrl> dragOutURLsForIDs(const std::vector<ItemID>& ids);
    // The drag identifiers of the selected items (their URLs' texts) in item order; cached until
    // the selection or the items change.
    const QStringList& gridDragIdentifiers();
    // The items whose URL text is one of the identifiers, in the identifiers' order; selected
    // items win when two items share a file.
    std::vector<ItemID> itemsForDragIdentifiers(const QStringList& identifiers) const;
    // Mime data for the prepared URLs: the URLs and this session's identity.
    QMimeData* makeMimeData(const QList<QUrl>& urls) const;
    // Whether a drag carrying data is the one this session prepared last: it names this session and
    // carries exactly the paths handed out (a subset or a superset is not ours).
    bool isOwnDrag(const QMimeData* data) const;

    // The URL a list row's drag carries, or none when the row offers no drag. The rows that travel
    // together (the selection when the row is in it, else the row alone, in display order) are
    // prepared once, by the first row asked, and the others take their URL from that batch for
    // listAnswerSeconds.
    std::optional<QUrl> listDragURLs(ItemID row);
    static constexpr int listAnswerSeconds = 2;
    // The URLs of every row that travels with the row, as listDragURLs prepares them; empty when
    // the drag is refused.
    QList<QUrl> listDragBatch(ItemID row);
    // The URL of the focused item's file for the media view's drag, or none (refused or no focus).
    std::optional<QUrl> focusedItemDragURL();

    // The URL of an item's file, or none when its source is unknown.
    std::optional<QUrl> fileURL(ItemID id) const;
    // Shows the items' files selected in the file manager, in item order; items whose source is
    // unknown, or that the library no longer holds, are left out, and nothing happens when none is
    // left. Offline and missing files are not checked.
    void revealInFinder(const ItemSelection& items) const;
    // The same for one item, without walking the others.
    void revealItem(ItemID id) const;

    // The sentence for items that could not be dragged; none when every count is 0.
    static std::optional<QString> refusalMessage(int missing, int offline, int reauthorise);

Q_SIGNALS:
    void dragRefusalChanged();

private:
    void setDragRefusal(const std::optional<QString>& text);

    const SessionState& m_state;
    const DisplayList& m_display;
    const SelectionModel& m_selectionModel;
    const SourceAccess& m_access;
    const QUuid m_identity;
    Revealer* m_revealer;
    std::optional<QString> m_dragRefusal;
    std::vector<ItemID> m_draggedItemIDs;
    QSet<QString> m_draggedPaths;
    std::uint64_t m_dragCount = 0; // of the drags prepared
    // The answer for the mime data last asked about, while no other drag was prepared: the data of
    // one drag stays the same object as long as it lasts.
    struct OwnDragVerdict {
        const QMimeData* data = nullptr;
        std::uint64_t drag = 0;
        bool own = false;
    };
    mutable std::optional<OwnDragVerdict> m_ownDragVerdict;
    struct IdentifierCache {
        std::uint64_t selection = 0;
        std::uint64_t items = 0;
        QStringList ids;
    };
    std::optional<IdentifierCache> m_identifiers;
    // The list's last batch: the rows that travel, the ids dragged and their URLs, and when.
    struct ListAnswer {
        ItemSelection selection;
        std::vector<ItemID> ordered;
        QList<QUrl> urls;
        std::chrono::steady_clock::time_point stamp;
    };
    std::optional<ListAnswer> m_listAnswer;
};

} // namespace Trovella
