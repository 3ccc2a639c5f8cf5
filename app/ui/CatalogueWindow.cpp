#include "CatalogueWindow.h"

#include "ActivityProgressIndicator.h"
#include "AlertSound.h"
#include "AppCommands.h"
#include "AppDelegate.h"
#include "CataloguePlaceholder.h"
#include "CompareWindowContent.h"
#include "DropDecision.h"
#include "DropHighlight.h"
#include "ExportInfoSheet.h"
#include "ExportSavePanel.h"
#include "FullScreenSlideshow.h"
#include "GridTab.h"
#include "ImportCriteriaSheet.h"
#include "InfoSidebar.h"
#include "ListTab.h"
#include "MainPane.h"
#include "MainWindowHandle.h"
#include "MediaPickerDialog.h"
#include "ResetPathsSheet.h"
#include "SlideshowKeys.h"
#include "StatusBarView.h"

#include "SolletUI/UpdateViews.h"
#include "WindowSubtitle.h"
#include "WindowToolbar.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/Asker.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueExport.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CompareState.h"
#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ScanReviews.h"
#include "app/session/SlideshowLaunch.h"
#include "app/session/Sorting.h"
#include "app/session/SourceCommands.h"

#include "BranwickUI/SlideshowRootView.h"
#include "BranwickUI/WindowSizeMemory.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace Trovella {

CatalogueWindow::CatalogueWindow(AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent)
    , m_delegate(delegate)
    , m_session(std::make_unique<CatalogueSession>(delegate.services()))
{
    setObjectName(QStringLiteral("catalogue"));
    m_handle = std::make_unique<MainWindowHandle>(this, [this] {
        m_closeConfirmed = true;
        close();
    });

    QSettings* preferences = m_delegate.services().preferences;
    auto* central = new QWidget(this);
    // Sidebar and detail side by side; the sidebar keeps its width when the window grows.
    m_split = new QSplitter(Qt::Horizontal, central);
    m_split->setObjectName(QStringLiteral("windowSplit"));
    m_split->setChildrenCollapsible(false);
    m_sidebar = new InfoSidebar(*m_session, preferences, m_split);
    auto* detail = new QWidget(m_split);
    m_mainPane = new MainPane(*m_session, preferences, detail);
    m_statusBar = new StatusBarView(*m_session, detail);
    auto* divider = new QFrame(detail);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_mainPane, 1);
    column->addWidget(
        new SolletUI::UpdateNotice(Sollet::UpdateChecker::shared(), SolletUI::defaultUrlOpener(), central));
    column->addWidget(divider);
    column->addWidget(m_statusBar);
    m_split->addWidget(m_sidebar);
    m_split->addWidget(detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({ InfoSidebar::idealSidebarWidth, defaultWidth - InfoSidebar::idealSidebarWidth });
    auto* frame = new QVBoxLayout(central);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_split);
    setCentralWidget(central);
    m_dropHighlight = new DropHighlight(central);
    m_commands = new AppCommands(this, m_session.get(), m_delegate);
    // Its commands are the menu bar's, with their rules and routes.
    m_toolbar = new WindowToolbar(*m_session, *m_commands, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_session->compare().setWindowFactory(
        [this](std::function<void()> onClosed) { return makeCompareWindow(*m_session, this, std::move(onClosed)); });
    setAcceptDrops(true);
    setMinimumSize(minimumWidth, minimumHeight);

    connect(m_session.get(), &CatalogueSession::catalogueURLChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::focusedItemIDChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::activeFolderIDChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::foldersChanged, this, &CatalogueWindow::updateTitle);
    connect(&m_session->scanReviews(), &ScanReviews::duplicateResultsChanged, this, &CatalogueWindow::updateTitle);
    connect(&m_session->scanReviews(), &ScanReviews::similarResultsChanged, this, &CatalogueWindow::updateTitle);
    connect(
        &m_session->albumNavigation(), &AlbumNavigation::showsAllAlbumsChanged, this, &CatalogueWindow::updateTitle);
    connect(&m_session->browser(), &BrowserState::viewModeChanged, this, &CatalogueWindow::updateTitle);
    // The media view's item is not named while a show plays in its place.
    connect(&m_session->slideshow(), &SlideshowLaunch::slideshowChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::isLockedChanged, this,
        [this] { m_dropHighlight->setLocked(m_session->isLocked()); });
    connect(m_mainPane->list(), &ListTab::sortRequested, this, [this](const SortOrder& order) {
        m_session->sorting().setSortOrder(order);
        m_session->sorting().applyListSortOrder();
    });
    connect(m_session.get(), &CatalogueSession::lastErrorMessageChanged, this, &CatalogueWindow::updateErrorAlert);
    connect(&m_delegate, &AppDelegate::trovellaOpenRequest, this, &CatalogueWindow::answerOpenRequest);
    // Queued: the panel comes up after the menu item or button that asked for it has returned.
    connect(&m_session->importJobs(), &ImportJobs::pickerStateChanged, this, &CatalogueWindow::updatePickers,
        Qt::QueuedConnection);
    connect(&m_session->sourceCommands(), &SourceCommands::pathProposalsChanged, this,
        &CatalogueWindow::updateResetPathsSheet);
    m_session->slideshow().setPresenterMaker(
        [](std::unique_ptr<Branwick::SlideshowModel> model, std::function<void()> closed) {
            return std::make_unique<FullScreenSlideshowPresenter>(std::move(model), std::move(closed));
        });
    // Slides are decoded at the size of the screen they are shown on; the full-screen presenter
    // sets its own screen's. A rating the catalogue refuses (it is locked) beeps.
    m_session->slideshow().setModelSetup([this](Branwick::SlideshowModel& model) {
        model.decodePixelSize = slideshowDecodeSize(screen());
        model.refusalFeedback = [] { AlertSound::shared().play(); };
    });
    connect(
        &m_session->slideshow(), &SlideshowLaunch::slideshowChanged, this, &CatalogueWindow::updateInWindowSlideshow);
    connect(&m_session->catalogueExport(), &CatalogueExport::exportPlanChanged, this,
        &CatalogueWindow::updateExportSheet, Qt::QueuedConnection);
    m_session->catalogueExport().setFileChooser(
        [this, preferences](const QString& proposedName, const QString& message) {
            const std::optional<QString>& catalogue = m_session->catalogueURL();
            const auto panel = makeExportSavePanel(
                this, preferences, proposedName, message, catalogue ? QFileInfo(*catalogue).absolutePath() : QString());
            return runExportSavePanel(*panel, preferences);
        });

    resize(defaultWidth, defaultHeight);
    if (preferences)
        BranwickUI::WindowSizeMemory::install(this, *preferences, QStringLiteral("lastCatalogueWindowWidth"),
            QStringLiteral("lastCatalogueWindowHeight"));
    updateTitle();
}

CatalogueWindow::~CatalogueWindow()
{
    // The session may still point at the handle when the window goes without closing (at exit).
    m_session->setWindow(nullptr);
    m_session->setWindowAttached(false);
    // The menu bar and the toolbar read the session whenever the focus moves, as it does while the
    // window goes; they go before the session does, the commands first, as the toolbar follows them.
    delete m_commands;
    delete m_toolbar;
}

void CatalogueWindow::setSidebarShown(bool shown)
{
    m_sidebar->setVisible(shown);
}

void CatalogueWindow::bringToFront()
{
    m_handle->bringToFront();
}

// --- Showing and activation ---

void CatalogueWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_closing || m_session->isWindowAttached())
        return;
    m_session->setWindowAttached(true);
    m_session->setWindow(m_handle.get());
    // Without a window manager a window may never be activated; being shown makes it the front.
    m_delegate.noteWindowActivated(this);
    claimPendingOpen();
}

void CatalogueWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_closing) {
        m_delegate.noteWindowActivated(this);
        claimPendingOpen();
    }
}

void CatalogueWindow::claimPendingOpen()
{
    if (m_didClaimPendingOpen || m_closing || !m_session->isWindowAttached() || !m_session->isEmptyUntitled())
        return;
    QStringList& pending = m_delegate.pendingOpenURLs();
    if (!pending.isEmpty()) {
        m_didClaimPendingOpen = true;
        m_session->openCatalogue(pending.takeFirst(), false);
        return;
    }
    std::optional<QString>& recent = m_delegate.pendingRecentOpenURL();
    if (recent) {
        m_didClaimPendingOpen = true;
        const QString path = *std::exchange(recent, std::nullopt);
        m_session->openCatalogue(path, true);
    }
}

void CatalogueWindow::answerOpenRequest()
{
    if (m_closing || !m_session->isWindowAttached() || !m_delegate.isFrontWindow(this))
        return;
    if (!m_session->isEmptyUntitled()) {
        m_delegate.performNewCatalogue();
        return;
    }
    QStringList& pending = m_delegate.pendingOpenURLs();
    if (pending.isEmpty())
        return;
    m_session->openCatalogue(pending.takeFirst(), false);
    // The request may come from a launch in another program's foreground.
    if (!isActiveWindow())
        bringToFront();
}

// --- Closing ---

void CatalogueWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closing && !m_closeConfirmed && !m_delegate.isTerminating() && !closeGuardAllowsClosing()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_closing)
        return;
    m_closing = true;
    m_session->compare().closeCompareWindow();
    // Detached at once, so a quit that follows the last window closing asks nothing about it.
    m_session->setWindowAttached(false);
    m_session->setWindow(nullptr);
    m_delegate.teardownStarted();
    // After the window is gone: a close that was accepted is final, so only now may an unsaved
    // scratch package be deleted.
    QTimer::singleShot(0, this, &CatalogueWindow::tearDown);
}

bool CatalogueWindow::closeGuardAllowsClosing()
{
    if (!m_session->hasUnsavedScratchItems())
        return true;
    Asker* asker = m_delegate.services().asker;
    if (!asker)
        return false;
    const Question question { QStringLiteral("Do you want to save this catalogue?"),
        QStringLiteral("It contains %1 item%2. If you don't save, the catalogue will be discarded.")
            .arg(m_session->itemCount())
            .arg(m_session->itemCount() == 1 ? QString() : QStringLiteral("s")),
        { QStringLiteral("Save\u2026"), QStringLiteral("Cancel"), QStringLiteral("Don't Save") } };
    switch (asker->ask(question)) {
    case 0:
        // The save panel comes up after this close has been refused.
        QTimer::singleShot(0, this, &CatalogueWindow::saveThenClose);
        return false;
    case 2:
        return true;
    default:
        return false;
    }
}

void CatalogueWindow::saveThenClose()
{
    QPointer<CatalogueWindow> self(this);
    m_session->saveAs([self](bool saved) {
        if (self && saved)
            self->m_handle->closeWithoutAsking();
    });
}

void CatalogueWindow::tearDown()
{
    QPointer<CatalogueWindow> self(this);
    AppDelegate* delegate = &m_delegate;
    m_session->closeCatalogue(true, [self, delegate] {
        delegate->teardownFinished();
        if (self)
            self->deleteLater();
    });
}

// --- Adding media ---

void CatalogueWindow::dragEnterEvent(QDragEnterEvent* event)
{
    dropTargeted(true, event->mimeData());
    // Entering is always accepted, so the window follows the drag (and shows the highlight); the
    // move events say whether a drop would be taken.
    event->accept();
}

void CatalogueWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CatalogueWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropTargeted(false, nullptr);
    QMainWindow::dragLeaveEvent(event);
}

void CatalogueWindow::dropEvent(QDropEvent* event)
{
    dropTargeted(false, nullptr);
    if (importDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CatalogueWindow::dropTargeted(bool targeted, const QMimeData* data)
{
    const bool shows = !m_closing && showsDropHighlight(targeted, m_session->dragOut().isOwnDrag(data));
    m_dropHighlight->setLocked(m_session->isLocked());
    m_dropHighlight->setVisible(shows);
    if (shows)
        m_dropHighlight->raise();
}

bool CatalogueWindow::acceptsDrop(const QMimeData* data) const
{
    return !m_closing
        && dropRefusal(m_session->isLocked(), droppedPaths(data).isEmpty(), m_session->dragOut().isOwnDrag(data))
        == DropRefusal::none;
}

bool CatalogueWindow::importDrop(const QMimeData* data)
{
    if (!acceptsDrop(data))
        return false;
    m_session->importJobs().enqueueImport(droppedPaths(data), std::nullopt, std::nullopt, std::nullopt, true);
    return true;
}

void CatalogueWindow::updatePickers()
{
    ImportJobs& jobs = m_session->importJobs();
    if (m_showingPicker || m_closing)
        return;
    if (jobs.isFilePickerPresented()) {
        m_showingPicker = true;
        const std::optional<QStringList> chosen = MediaPickerDialog::choose(this);
        m_showingPicker = false;
        jobs.setFilePickerPresented(false);
        if (chosen)
            jobs.handlePickedURLs(*chosen);
        return;
    }
    if (jobs.isCriteriaSheetPresented()) {
        m_showingPicker = true;
        // The sheet's buttons import or drop what was picked.
        ImportCriteriaSheet sheet(*m_session, m_delegate.services().preferences, nullptr, this);
        sheet.exec();
        m_showingPicker = false;
    }
}

void CatalogueWindow::updateResetPathsSheet()
{
    const std::optional<PathProposals>& proposals = m_session->sourceCommands().pathProposals();
    if (m_resetPathsSheet && proposals && m_resetPathsSheet->proposals().identity() == proposals->identity())
        return;
    // What is left of the proposals after an apply is shown by a sheet of its own.
    if (ResetPathsSheet* old = m_resetPathsSheet) {
        m_resetPathsSheet = nullptr;
        old->hide();
        old->deleteLater();
    }
    if (!proposals || m_closing)
        return;
    auto* sheet = new ResetPathsSheet(*m_session, *proposals, this);
    sheet->setWindowModality(Qt::WindowModal);
    m_resetPathsSheet = sheet;
    sheet->open();
}

ExportInfoSheet* CatalogueWindow::exportSheet() const
{
    return m_exportSheet;
}

BranwickUI::SlideshowRootView* CatalogueWindow::slideshowStage() const
{
    return m_slideshowStage;
}

void CatalogueWindow::updateInWindowSlideshow()
{
    Branwick::SlideshowModel* model = m_session->slideshow().inWindowSlideshow();
    if (m_slideshowStage && (!model || &m_slideshowStage->model() != model)) {
        delete m_slideshowKeys.data();
        delete m_slideshowStage.data();
        for (const QPointer<QWidget>& widget : std::exchange(m_hiddenForSlideshow, {})) {
            if (widget)
                widget->show();
        }
        // The sidebar comes back even where it had been hidden before the show.
        m_sidebar->show();
        // The keys go back to the view the show played over, not to the next field in the window.
        if (QWidget* view = m_mainPane->currentView(); view && isActiveWindow())
            view->setFocus(Qt::OtherFocusReason);
    }
    if (!model || m_slideshowStage)
        return;
    SlideshowLaunch& launch = m_session->slideshow();
    auto* stage = new BranwickUI::SlideshowRootView(*model, [&launch] { launch.endInWindowSlideshow(); });
    m_slideshowStage = stage;
    // The show takes the whole detail column (main pane, notice, status bar), and the sidebar goes.
    m_sidebar->hide();
    auto* column = static_cast<QBoxLayout*>(m_mainPane->parentWidget()->layout());
    for (int index = 0; index < column->count(); ++index) {
        QWidget* widget = column->itemAt(index)->widget();
        if (widget && !widget->isHidden()) {
            m_hiddenForSlideshow.emplace_back(widget);
            widget->hide();
        }
    }
    column->insertWidget(0, stage, 1);
    // Shown now, so that it takes the keys from the view it hid, which would hand them on to the
    // next field of the window (the search field).
    stage->show();
    stage->setFocus(Qt::OtherFocusReason);
    m_slideshowKeys = new InWindowSlideshowKeyHandler(
        this, *model, [&launch] { launch.endInWindowSlideshow(); }, stage);
}

void CatalogueWindow::updateExportSheet()
{
    CatalogueExport& exporter = m_session->catalogueExport();
    const std::optional<ExportPlan>& plan = exporter.exportPlan();
    if (m_exportSheet && (!plan || plan->identity() != m_exportSheet->plan().identity())) {
        ExportInfoSheet* old = m_exportSheet;
        m_exportSheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!plan || m_exportSheet || m_closing)
        return;
    auto* sheet = new ExportInfoSheet(*plan, this);
    sheet->setWindowModality(Qt::WindowModal);
    m_exportSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet](int result) {
        sheet->deleteLater();
        if (m_exportSheet != sheet)
            return;
        m_exportSheet = nullptr;
        CatalogueExport& exporter = m_session->catalogueExport();
        if (result != QDialog::Accepted) {
            exporter.setExportPlan(std::nullopt);
            return;
        }
        // The save panel comes up once the sheet has gone.
        QTimer::singleShot(0, this, [this, plan = sheet->plan(), thumbnails = sheet->includesThumbnails()] {
            m_session->catalogueExport().chooseExportFile(plan, thumbnails);
        });
    });
    sheet->open();
}

// --- Presentation ---

void CatalogueWindow::updateErrorAlert()
{
    const std::optional<QString>& message = m_session->lastErrorMessage();
    if (!message) {
        if (QMessageBox* box = m_errorAlert) {
            m_errorAlert = nullptr;
            box->close();
        }
        return;
    }
    if (!m_errorAlert) {
        auto* box = new QMessageBox(this);
        box->setWindowModality(Qt::WindowModal);
        // What failed is told with the desktop's error icon, not its warning one.
        box->setIcon(QMessageBox::Critical);
        box->setWindowTitle(QStringLiteral("Error"));
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        connect(box, &QDialog::finished, this, [this, box] {
            // Closing from done() leaves a WA_DeleteOnClose dialog alive in Qt 6.4.
            box->deleteLater();
            if (m_errorAlert != box)
                return;
            m_errorAlert = nullptr;
            m_session->setLastErrorMessage(std::nullopt);
        });
        m_errorAlert = box;
        box->setText(*message);
        box->open();
        return;
    }
    m_errorAlert->setText(*message);
}

QString CatalogueWindow::subtitle() const
{
    SubtitleInputs in;
    in.showsDuplicates = m_session->scanReviews().duplicateGroups().has_value();
    in.showsSimilarImages = m_session->scanReviews().similarGroups().has_value();
    if (const std::optional<std::int64_t> folder = m_session->activeFolderID()) {
        for (const AlbumFolder& f : m_session->folders()) {
            if (f.id == *folder)
                in.activeFolderName = f.name;
        }
    }
    in.showsAllAlbums = m_session->albumNavigation().showsAllAlbums();
    in.viewMode = m_session->browser().viewMode();
    in.inWindowSlideshow = m_session->slideshow().inWindowSlideshow() != nullptr;
    if (const std::optional<ItemID> focus = m_session->focusedItemID()) {
        if (const Row row = m_session->library().rowOf(*focus); row != noRow)
            in.focusedItemName = m_session->library().name(row);
    }
    return windowSubtitle(in);
}

void CatalogueWindow::updateTitle()
{
    // Qt has no subtitle: it follows the catalogue's name.
    const QString sub = subtitle();
    setWindowTitle(
        sub.isEmpty() ? m_session->catalogueName() : m_session->catalogueName() + QStringLiteral(" \u2014 ") + sub);
    setWindowFilePath(m_session->catalogueURL().value_or(QString()));
}

CataloguePlaceholder* CatalogueWindow::placeholder() const
{
    return m_mainPane->placeholder();
}

GridTab* CatalogueWindow::grid() const
{
    return m_mainPane->grid();
}

ListTab* CatalogueWindow::list() const
{
    return m_mainPane->list();
}

ActivityProgressIndicator* CatalogueWindow::jobProgress() const
{
    return m_toolbar->importIndicator();
}

} // namespace Trovella
