/*
 * Puts together what a catalogue's compare window shows and does: the shared compare content with
 * this catalogue's texts, pane menu and label dots, and a key monitor aimed at the focused pane's
 * item. makeCompareWindow() returns a handle around a presenter, and its show() builds new content
 * for each call. Menu entries act through the session's parts, and the dots follow the session's
 * signals instead of being told by the menu. The session is held by reference throughout, so it
 * must outlive the window.
 */
#include "CompareWindowContent.h"

#include "BadgeColors.h"
#include "LabelKeyMonitor.h"
#include "LabelMenu.h"
#include "MenuBuilding.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemRemoval.h"
#include "app/session/LabelEdits.h"
#include "app/session/UndoManager.h"

#include "BranwickUI/CompareContent.h"
#include "BranwickUI/ComparePresenter.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// The labels of a pane's item as overlapping dots, from its live record (or the last one known for
// an item that left the catalogue).
class LabelDots : public QWidget {
public:
    LabelDots(CatalogueSession& session, std::int64_t id, QWidget* parent)
        : QWidget(parent)
        , m_session(session)
        , m_id(id)
    {
        setObjectName(QStringLiteral("labelDots"));
        // Lets clicks and drags reach the widget beneath, as if the dots were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Either signal can change the dots: the first through the item's labels, the second
        // through the palette colours. With this widget as the receiver, the connections end when
        // it is destroyed.
        for (auto signal : { &CatalogueSession::itemsChanged, &CatalogueSession::labelDefinitionsChanged })
            connect(&session, signal, this, &LabelDots::refresh);
        refresh();
    }

    const std::vector<QColor>& colours() const { return m_colours; }
    // Without colours the width is 0. Three dots ask for 10 + 6 * 3 = 28: the last one starts at 5
    // + 6 * 2 = 17 and ends at 25, which leaves 3 on the right.
    QSize sizeHint() const override { return { m_colours.empty() ? 0 : 10 + 6 * int(m_colours.size()), 18 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t index = 0; index < m_colours.size(); ++index) {
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(m_colours[index]);
            // Dots are 8 wide but only 6 apart, so each covers the edge of the one before. At a
            // height of 18 they start at 5 from the top.
            painter.drawEllipse(QRectF(5 + 6.0 * double(index), (height() - 8) / 2.0, 8, 8));
        }
    }

private:
    // Works out the colours from scratch and repaints only on a difference. The set keeps the
    // labels ascending, so the dots keep their order whichever source they come from.
    void refresh()
    {
        std::set<int> labels;
        const ItemLibrary& library = m_session.library();
        // The live record comes first. The snapshot is used only when the item has no row any
        // more, and with neither there are no dots.
        if (const Row row = library.rowOf(m_id); row != noRow) {
            for (int n = 1; n < 16; ++n) {
                if (library.labelMasks()[row] & (1u << n))
                    labels.insert(n);
            }
        } else if (const auto& snapshots = m_session.compare().compareSnapshots(); snapshots.contains(m_id)) {
            labels = snapshots.at(m_id).labels;
        }
        std::vector<QColor> colours;
        const auto& definitions = m_session.labelDefinitions();
        for (int n : labels) {
            // A label without a definition gets no dot here, while a defined one without a palette
            // colour gets a grey one.
            if (n >= 1 && std::size_t(n) <= definitions.size())
                colours.push_back(labelColor(definitions[std::size_t(n - 1)].paletteIndex).value_or(Qt::gray));
        }
        // The signals are not filtered by item, so many calls find nothing new for this one;
        // returning here spares a layout pass and a repaint.
        if (colours == m_colours)
            return;
        m_colours = std::move(colours);
        // The width depends on the number of dots, so the layout has to ask again. update() is
        // still needed when only a colour changed and the size stayed.
        updateGeometry();
        update();
    }

    CatalogueSession& m_session;
    const std::int64_t m_id;
    std::vector<QColor> m_colours;
};

class CompareWindowOfSession : public CompareWindowHandle {
public:
    CompareWindowOfSession(CatalogueSession& session, QWidget* parent, std::function<void()> onClosed)
        : m_session(session)
        , m_parent(parent)
        , m_presenter(std::move(onClosed))
    {
    }
    void show() override
    {
        // The callbacks capture the undo manager and not this handle, so they depend on the
        // session's lifetime alone.
        UndoManager* undo = &m_session.undoManager();
        m_presenter.show(
            m_parent, [undo] { undo->undo(); }, [undo] { undo->redo(); },
            std::make_unique<CompareWindowContent>(m_session));
    }
    void bringToFront() override { m_presenter.bringToFront(); }
    void close() override { m_presenter.close(); }

private:
    CatalogueSession& m_session;
    // Becomes null if the catalogue window is destroyed first, so show() never passes on a
    // dangling pointer.
    QPointer<QWidget> m_parent;
    BranwickUI::ComparePresenter m_presenter;
};

} // namespace

const QString CompareWindowContent::removedTitle = QStringLiteral("Removed");
const QString CompareWindowContent::removedDetail = QStringLiteral("Ctrl+Z brings it back");

CompareWindowContent::CompareWindowContent(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("compareWindowContent"));
    BranwickUI::CompareContent::Options options;
    options.removedTitle = removedTitle;
    options.removedDetail = removedDetail;
    options.paneMenu = [this](QMenu& menu, const Branwick::ViewerItem& item) { fillPaneMenu(menu, item); };
    // Called for a pane's item with the widget that is to hold the dots. That parent owns the new
    // widget; it is not the constructor's parameter of the same name, which it hides.
    options.captionAccessory = [&session](const Branwick::ViewerItem& item, QWidget* parent) -> QWidget* {
        return new LabelDots(session, item.id, parent);
    };
    m_content = new BranwickUI::CompareContent(session.compare(), session.preferences(), std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // The focused pane's item alone, whatever the catalogue window has selected; no focus, no target.
    m_labelKeys = new LabelKeyMonitor(this, session, [&session] {
        ItemSelection targets = session.emptySelection();
        if (const std::optional<std::int64_t> focused = session.compare().compareFocusedID())
            targets.insert(*focused);
        return targets;
    });
}

void CompareWindowContent::fillPaneMenu(QMenu& menu, const Branwick::ViewerItem& item)
{
    const auto add = [&menu](const QString& title, const QString& name, bool enabled, std::function<void()> action) {
        return addMenuEntry(menu, title, name, enabled, std::move(action));
    };
    // Every entry acts on the pane's item alone; the lock is read as the menu is built.
    const ItemID id = item.id;
    const bool locked = m_session.isLocked();
    LabelEdits& edits = m_session.labelEdits();
    // The sign gives the direction: -1 turns counterclockwise, 1 clockwise.
    add(tr("Rotate Counterclockwise"), QStringLiteral("rotateLeft"), !locked,
        [&edits, id] { edits.rotate(ItemIDSet { id }, -1); });
    add(tr("Rotate Clockwise"), QStringLiteral("rotateRight"), !locked,
        [&edits, id] { edits.rotate(ItemIDSet { id }, 1); });
    menu.addSeparator();
    // Shared ownership lets the label entries use this selection after the function has returned.
    // It holds the pane's item and nothing else.
    auto targets = std::make_shared<ItemSelection>(m_session.emptySelection());
    targets->insert(id);
    addLabelMenu(menu, m_session, targets);
    menu.addSeparator();
    // Stays enabled on a locked catalogue, unlike rotating and removing.
    add(tr("Show in File Manager"), QStringLiteral("reveal"), true, [this, id] { m_session.dragOut().revealItem(id); });
    add(tr("Remove from Catalogue"), QStringLiteral("remove"), !locked,
        [this, id] { m_session.itemRemoval().removeFromCatalogue(ItemIDSet { id }); });
}

// Only creates the handle; no content is built until show() is called. onClosed is moved on to the
// presenter.
std::unique_ptr<CompareWindowHandle> makeCompareWindow(
    CatalogueSession& session, QWidget* parent, std::function<void()> onClosed)
{
    return std::make_unique<CompareWindowOfSession>(session, parent, std::move(onClosed));
}

} // namespace Trovella
