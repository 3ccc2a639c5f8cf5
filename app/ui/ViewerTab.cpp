#include "ViewerTab.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemHiding.h"
#include "app/session/ItemLibrary.h"
#include "app/session/MediaViewer.h"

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
    setFocusProxy(m_pane);
    session.viewer().setPaletteFactory([this](std::function<void()> onClosed) {
        return std::make_unique<PaletteWindow>(m_session, this, std::move(onClosed));
    });
}

QString ViewerTab::shownName() const
{
    const std::optional<Branwick::ViewerItem> item = m_session.viewer().focusedItem();
    return item ? item->name : QString();
}

void ViewerTab::fillContextMenu(QMenu& menu, const Branwick::ViewerItem& item)
{
    const auto add = [&menu](const QString& title, const QString& name, bool enabled, std::function<void()> action) {
        QAction* entry = menu.addAction(title);
        entry->setObjectName(name);
        entry->setEnabled(enabled);
        if (action)
            QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
        return entry;
    };
    // Album membership, labels, hiding and removal are commands of their own subsystems, still to
    // come: they are offered as the menu will have them, but cannot be chosen yet.
    QMenu* albums = menu.addMenu(tr("Add to Album"));
    albums->menuAction()->setObjectName(QStringLiteral("albums"));
    albums->setEnabled(false);
    menu.addSeparator();
    // The shown item alone, whatever else is selected.
    const ItemID id = item.id;
    add(tr("Show in File Manager"), QStringLiteral("reveal"), true, [this, id] {
        ItemSelection shown = m_session.emptySelection();
        const Row row = m_session.library().rowOf(id);
        if (row == noRow)
            return;
        shown.insertRow(row);
        m_session.dragOut().revealInFinder(shown);
    });
    menu.addSeparator();
    QMenu* labels = menu.addMenu(tr("Label"));
    labels->menuAction()->setObjectName(QStringLiteral("label"));
    labels->setEnabled(false);
    menu.addSeparator();
    const bool hiddenOnly = m_session.displayList().showsHiddenOnly();
    add(hiddenOnly ? tr("Unhide") : tr("Hide"), QStringLiteral("hide"), !m_session.isLocked(),
        [this, id, hiddenOnly] { Trovella::setHidden(m_session, { id }, !hiddenOnly); });
    menu.addSeparator();
    add(tr("Remove from Catalogue"), QStringLiteral("remove"), false, {});
}

} // namespace Trovella
