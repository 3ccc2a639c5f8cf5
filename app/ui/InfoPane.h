#pragma once

// The information pane of a catalogue window: the focused item's information, the sums of a
// selection of several items, or "No Selection", with the annotations section of what it
// describes below; while the main pane shows album and folder tiles, the selected album, folder or
// tiles instead, without annotations. Self-contained, so the sidebar's Info mode and the floating Info inspector can
// each host one; it follows the session it is given and nothing else. It catches up once per turn
// of the event loop and only while shown, so a select-all of a million items costs one pass.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QPointer>
#include <QScrollArea>

#include <cstdint>

class QSettings;
class QStackedWidget;

namespace Trovella {

class AnnotationsSection;
class CatalogueSession;
class EmptyStateView;
class InfoSection;
class ItemInfoView;
class ItemSelection;

class InfoPane : public QScrollArea {
    Q_OBJECT

public:
    explicit InfoPane(QSettings* preferences, QWidget* parent = nullptr);

    // Follows session (none: the empty state).
    void setSession(CatalogueSession* session);
    CatalogueSession* session() const { return m_session; }

    enum class State { empty, item, selection, tiles };
    State state() const { return m_state; }
    ItemInfoView& itemView() const { return *m_itemView; }
    InfoSection& selectionSection() const { return *m_selectionSection; }
    // The album, folder or tile selection shown in the tiles state.
    InfoSection& tileSection() const { return *m_tileSection; }
    // Shown while there is nothing to describe (a selected tile that is gone shows nothing at all).
    EmptyStateView& placeholder() const { return *m_placeholder; }
    // The labels, rating and annotations of the described items; null without a session.
    AnnotationsSection* annotations() const { return m_annotations; }
    // The empty state's text.
    QString noteText() const;
    // Takes the session's current selection and focus at once.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    // Loads the fonts of the views not shown yet and of the sections made for the first item.
    void loadFonts();
    void showSelectionSums(const ItemSelection& selection);

    QPointer<CatalogueSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    State m_state = State::empty;
    bool m_refreshQueued = false;
    bool m_fontsLoaded = false;
    std::uint64_t m_refreshes = 0; // sums of a large selection land only for the refresh that asked
    QWidget* m_content = nullptr;
    QStackedWidget* m_stack = nullptr;
    EmptyStateView* m_placeholder = nullptr;
    ItemInfoView* m_itemView = nullptr;
    QWidget* m_selection = nullptr;
    InfoSection* m_selectionSection = nullptr;
    QWidget* m_tiles = nullptr;
    InfoSection* m_tileSection = nullptr;
    QWidget* m_blank = nullptr;
    AnnotationsSection* m_annotations = nullptr;
};

} // namespace Trovella
