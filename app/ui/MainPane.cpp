/*
 * Lays out a catalogue window's main area and keeps it in step with the session. Two stacks are
 * nested: the outer one holds the browser column, the two reviews and the album tiles, and the
 * inner one, inside the browser column, holds the placeholder, list, grid and viewer. A click on
 * the picker only sets the session's view mode; the session's change signals run updateContent(),
 * which works out both stacks afresh. Selection changes refresh just the read-out bar.
 */
#include "MainPane.h"

#include "AdvancedSearchBar.h"
#include "AlbumTilesView.h"
#include "CataloguePlaceholder.h"
#include "DuplicatesReviewView.h"
#include "GridTab.h"
#include "ListTab.h"
#include "ReviewPreviewWindow.h"
#include "SessionReadout.h"
#include "SimilarImagesReviewView.h"
#include "ViewerTab.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"
#include "app/session/ScanReviews.h"
#include "app/session/SourceAccess.h"

#include "BranwickUI/SelectionReadoutBar.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Trovella {

using Branwick::ViewMode;

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

MainPane::MainPane(CatalogueSession& session, QSettings* preferences, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_readout(std::make_unique<SessionReadout>(session))
{
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(0, 8, 0, 8);
    pickerRow->setSpacing(0);
    pickerRow->addStretch();
    m_picker = new QButtonGroup(this);
    m_picker->setExclusive(true);
    for (ViewMode mode : Branwick::allViewModes) {
        auto* segment = new QToolButton(this);
        segment->setText(Branwick::title(mode));
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setMinimumWidth(90);
        // The mode's number is the button's id: idClicked turns it back into a mode, and
        // updateContent() and pickerButton() find the segment by it.
        m_picker->addButton(segment, int(mode));
        pickerRow->addWidget(segment);
    }
    pickerRow->addStretch();
    // idClicked comes from a user's click and not from setChecked(), so updateContent() can tick a
    // segment without setting the mode again.
    connect(
        m_picker, &QButtonGroup::idClicked, this, [this](int id) { m_session.browser().setViewMode(ViewMode(id)); });

    m_advancedSearchBar = new AdvancedSearchBar(session, promptForName, this);
    m_advancedSearchBar->setVisible(session.advancedSearch().isAdvancedSearchVisible());
    m_readoutBar = new BranwickUI::SelectionReadoutBar(*m_readout, QString::fromLatin1(offlineHelp), this);
    m_stack = new QStackedWidget(this);
    m_placeholder = new CataloguePlaceholder(session, m_stack);
    m_list = new ListTab(session, preferences, m_stack);
    m_grid = new GridTab(session, m_stack);
    m_viewer = new ViewerTab(session, m_stack);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_viewer);

    // A review or the album tiles take the whole pane, without the picker and the read-out bar.
    m_panes = new QStackedWidget(this);
    m_browser = new QWidget(m_panes);
    m_duplicates = new DuplicatesReviewView(session, m_panes);
    m_similar = new SimilarImagesReviewView(session, m_panes);
    m_tiles = new AlbumTilesView(session, m_panes);
    m_panes->addWidget(m_browser);
    m_panes->addWidget(m_duplicates);
    m_panes->addWidget(m_similar);
    m_panes->addWidget(m_tiles);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panes);
    // The session may outlive the pane (the window drops its session first, its widgets after):
    // the factory checks the pane is still there instead of the pane unhooking it.
    QPointer<MainPane> self(this);
    session.scanReviews().setPreviewWindowFactory(
        [self, preferences](ScanKind kind, std::function<void()> onClosed) -> std::unique_ptr<PreviewWindowHandle> {
            if (!self)
                return nullptr;
            // window() is asked for when a preview opens, not while the pane is being built, when
            // it may not yet sit in its final window.
            return std::make_unique<ReviewPreviewPresenter>(
                self->m_session, kind, preferences, self->window(), std::move(onClosed));
        });

    auto* layout = new QVBoxLayout(m_browser);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding them to this layout makes the segments, bars and dividers, created with the pane as
    // parent, children of m_browser, so they hide with it when a review or the tiles take over.
    layout->addLayout(pickerRow);
    layout->addWidget(m_advancedSearchBar);
    layout->addWidget(divider(this));
    layout->addWidget(m_readoutBar);
    layout->addWidget(divider(this));
    layout->addWidget(m_stack, 1);

    connect(m_grid, &GridTab::openRequested, this, [this](ItemID id) { m_session.browser().openInMediaView(id); });
    connect(&session.browser(), &BrowserState::viewModeChanged, this, &MainPane::updateContent);
    connect(&session.albumNavigation(), &AlbumNavigation::activeFolderIDChanged, this, &MainPane::updateContent);
    connect(&session.albumNavigation(), &AlbumNavigation::showsAllAlbumsChanged, this, &MainPane::updateContent);
    connect(&session.advancedSearch(), &AdvancedSearch::visibilityChanged, this,
        [this] { m_advancedSearchBar->setVisible(m_session.advancedSearch().isAdvancedSearchVisible()); });
    connect(&session, &CatalogueSession::itemsChanged, this, &MainPane::updateContent);
    connect(&session.scanReviews(), &ScanReviews::duplicateResultsChanged, this, &MainPane::updateContent);
    connect(&session.scanReviews(), &ScanReviews::similarResultsChanged, this, &MainPane::updateContent);
    connect(&session, &CatalogueSession::isOpeningChanged, this, &MainPane::updateContent);
    for (auto signal : { &CatalogueSession::selectionChanged, &CatalogueSession::focusedItemIDChanged })
        connect(&session, signal, m_readoutBar, &BranwickUI::SelectionReadoutBar::refresh);
    // The total counts the shown scope, which these change, as the status bar's counts do; one
    // change of the items sends several of them, and the scope is counted again once after all.
    const auto scopeChanged = [this] {
        m_readout->scopeChanged();
        m_readoutBar->refreshSoon();
    };
    for (auto signal : { &CatalogueSession::itemsChanged, &CatalogueSession::displayItemsChanged,
             &CatalogueSession::activeAlbumIDChanged, &CatalogueSession::albumMembershipChanged,
             &CatalogueSession::albumsChanged })
        connect(&session, signal, m_readoutBar, scopeChanged);
    // A braced list needs signals of one type, so those of DisplayList have a loop of their own.
    for (auto signal : { &DisplayList::scopeRestrictionsChanged, &DisplayList::rebuilt })
        connect(&session.displayList(), signal, m_readoutBar, scopeChanged);
    connect(&session.sourceAccess(), &SourceAccess::offlineRootIDsChanged, m_readoutBar,
        &BranwickUI::SelectionReadoutBar::refresh);
    // No signal has come yet, so the first pane, view and ticked segment are set here, once the
    // widgets exist.
    updateContent();
}

// Defined here because unique_ptr needs the complete SessionReadout to delete it, and the header
// only declares that class.
MainPane::~MainPane() = default;

QAbstractButton* MainPane::pickerButton(int index) const
{
    return m_picker->button(index);
}

QWidget* MainPane::currentPane() const
{
    return m_panes->currentWidget();
}

QWidget* MainPane::currentView() const
{
    return m_stack->currentWidget();
}

void MainPane::updateContent()
{
    // The first match below wins: if duplicate groups are held while a folder's tiles are due, the
    // duplicates review shows, and the tiles have to wait until neither review has groups.
    const ScanReviews& reviews = m_session.scanReviews();
    // A folder's tiles or All Albums take the place of the browser.
    QWidget* pane = reviews.duplicateGroups()      ? static_cast<QWidget*>(m_duplicates)
        : reviews.similarGroups()                  ? static_cast<QWidget*>(m_similar)
        : m_session.albumNavigation().showsTiles() ? static_cast<QWidget*>(m_tiles)
                                                   : m_browser;
    // An unchanged pane is left alone, so an itemsChanged during a review does not pull the focus
    // back to its group list.
    if (m_panes->currentWidget() != pane) {
        const bool hadFocus = m_panes->currentWidget() && m_panes->currentWidget()->isAncestorOf(focusWidget());
        m_panes->setCurrentWidget(pane);
        // A review takes the focus in any case, the tiles only when the pane they replace had it.
        // static_cast checks nothing at run time, so both review classes must derive from
        // ReviewPane.
        if (pane == m_duplicates || pane == m_similar)
            static_cast<ReviewPane*>(pane)->groupList()->setFocus();
        else if (hadFocus && pane == m_tiles)
            m_tiles->setFocus();
    }
    // The browser is brought up to date even behind a review or the tiles, so it already shows the
    // right view when it comes back.
    const ViewMode mode = m_session.browser().viewMode();
    if (QAbstractButton* segment = m_picker->button(int(mode)))
        segment->setChecked(true);
    // Media is tested first: with 0 items, list mode gives the placeholder but media mode still
    // gives the viewer. While the session is opening, the list and the grid give way even if
    // itemCount() is already 500.
    QWidget* view = nullptr;
    if (mode == ViewMode::media)
        view = m_viewer;
    else if (m_session.isOpening() || m_session.itemCount() == 0)
        view = m_placeholder;
    else
        view = mode == ViewMode::list ? static_cast<QWidget*>(m_list) : m_grid;
    // Read before the switch, which hides the old view and so takes its focus. The new view gets
    // the focus only if the old one had it, so typing elsewhere is not interrupted.
    const bool hadFocus = m_stack->currentWidget() && m_stack->currentWidget()->hasFocus();
    m_stack->setCurrentWidget(view);
    if (hadFocus)
        view->setFocus();
    m_readoutBar->refresh();
}

} // namespace Trovella
