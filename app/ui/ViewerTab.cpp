/*
 * Puts the media viewer's pane into a catalogue window and connects it to the application. The
 * pane calls back into fillContextMenu() when it needs a menu for the shown item, and the
 * session's viewer calls the palette factory when it needs a magnifier window. Menu commands go to
 * the session's own parts, and they differ in when they fix their targets: some hold the selection
 * from the moment the menu was built, others read it again at the click.
 */
#include "ViewerTab.h"
#include "LabelKeyMonitor.h"
#include "LabelMenu.h"

#include "AlbumMembershipMenu.h"
#include "MenuBuilding.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemRemoval.h"
#include "app/session/MediaViewer.h"
#include "app/session/SelectionModel.h"

#include "BranwickUI/MagnifierPalette.h"
#include "BranwickUI/ViewerPane.h"

#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// The magnifier palette window of one catalogue window.
class PaletteWindow : public MagnifierPaletteWindow {
public:
    // The presenter takes over onClosed; this class only adapts it to the interface the viewer
    // expects and supplies the session's viewer and preferences at each show.
    PaletteWindow(CatalogueSession& session, QWidget* anchor, std::function<void()> onClosed)
        : m_session(session)
        , m_anchor(anchor)
        , m_presenter(std::move(onClosed))
    {
    }
    void show(double magnifiedWidth) override
    {
        m_presenter.show(m_session.viewer(), m_session.preferences(), magnifiedWidth, m_anchor);
    }
    void resize(double magnifiedWidth) override { m_presenter.resize(magnifiedWidth); }
    void close() override { m_presenter.close(); }

private:
    CatalogueSession& m_session;
    // A guarded pointer: it turns null if the anchor widget is destroyed before the palette.
    QPointer<QWidget> m_anchor;
    BranwickUI::MagnifierPalettePresenter m_presenter;
};

} // namespace

const QString ViewerTab::missingFileDescription
    = QStringLiteral("The original file can't be found at its catalogued location.");

ViewerTab::ViewerTab(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("viewer"));
    m_pane = new BranwickUI::ViewerPane(
        session.viewer(), session.preferences(), missingFileDescription,
        [this](QMenu& menu, const Branwick::ViewerItem& item) { fillContextMenu(menu, item); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane);
    // Focus given to the tab goes to the pane, so callers need not know the pane to focus it.
    setFocusProxy(m_pane);
    session.viewer().setPaletteFactory([this](std::function<void()> onClosed) {
        return std::make_unique<PaletteWindow>(m_session, this, std::move(onClosed));
    });
    new LabelKeyMonitor(this, session);
}

QString ViewerTab::shownName() const
{
    const std::optional<Branwick::ViewerItem> item = m_session.viewer().focusedItem();
    return item ? item->name : QString();
}

void ViewerTab::fillContextMenu(QMenu& menu, const Branwick::ViewerItem& item)
{
    const auto add = [&menu](const QString& title, const QString& name, bool enabled, std::function<void()> action) {
        return addMenuEntry(menu, title, name, enabled, std::move(action));
    };
    // Copied because the reveal action runs at a later click, when the item reference may no
    // longer be valid.
    const ItemID id = item.id;
    // The album and label commands' targets, taken as the menu is built.
    auto menuTargets = std::make_shared<const ItemSelection>(m_session.selectionModel().commandTargets());
    addAlbumMembershipItems(menu, m_session, menuTargets);
    menu.addSeparator();
    // The shown item alone, whatever else is selected.
    add(tr("Show in File Manager"), QStringLiteral("reveal"), true, [this, id] { m_session.dragOut().revealItem(id); });
    menu.addSeparator();
    // Shares the selection object given to the album entries, so both submenus act on the same
    // items.
    addLabelMenu(menu, m_session, menuTargets);
    menu.addSeparator();
    // The command targets taken at the click.
    auto targets = [this] { return m_session.selectionModel().commandTargets(); };
    const bool locked = m_session.isLocked();
    // Read once, so the action does what its title says even if the list changes while the menu is
    // open: built on a hidden-only list it reads Unhide and passes false to setHidden().
    const bool hiddenOnly = m_session.displayList().showsHiddenOnly();
    add(hiddenOnly ? tr("Unhide") : tr("Hide"), QStringLiteral("hide"), !locked, [this, targets, hiddenOnly] {
        Trovella::setHidden({ m_session.state(), m_session, m_session.storeWrites(), m_session.displayList() },
            targets().ids(), !hiddenOnly);
    });
    menu.addSeparator();
    add(tr("Remove from Catalogue"), QStringLiteral("remove"), !locked,
        [this, targets] { m_session.itemRemoval().removeFromCatalogue(targets()); });
}

} // namespace Trovella
