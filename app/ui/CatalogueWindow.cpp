#include "CatalogueWindow.h"

#include "ActivityProgressIndicator.h"
#include "AppCommands.h"
#include "AppDelegate.h"
#include "CataloguePlaceholder.h"
#include "DropDecision.h"
#include "DropHighlight.h"
#include "GridTab.h"
#include "ImportCriteriaSheet.h"
#include "ListTab.h"
#include "MainPane.h"
#include "MainWindowHandle.h"
#include "MediaPickerDialog.h"
#include "StatusBarView.h"
#include "WindowSubtitle.h"
#include "WindowToolbar.h"

#include "app/session/Asker.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/Sorting.h"

#include "BranwickUI/WindowSizeMemory.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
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
    m_mainPane = new MainPane(*m_session, preferences, central);
    m_statusBar = new StatusBarView(*m_session, central);
    auto* divider = new QFrame(central);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_mainPane, 1);
    column->addWidget(divider);
    column->addWidget(m_statusBar);
    setCentralWidget(central);
    m_dropHighlight = new DropHighlight(central);
    m_toolbar = new WindowToolbar(*m_session, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    m_commands = new AppCommands(this, m_session.get(), m_delegate);
    setAcceptDrops(true);
    setMinimumSize(minimumWidth, minimumHeight);

    connect(m_session.get(), &CatalogueSession::catalogueURLChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::focusedItemIDChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::activeFolderIDChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::foldersChanged, this, &CatalogueWindow::updateTitle);
    connect(&m_session->browser(), &BrowserState::viewModeChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::isLockedChanged, this,
        [this] { m_dropHighlight->setLocked(m_session->isLocked()); });
    connect(m_mainPane->list(), &ListTab::sortRequested, this, [this](const SortOrder& order) {
        m_session->setSortOrder(order);
        m_session->sorting().applyListSortOrder();
    });
    connect(m_session.get(), &CatalogueSession::lastErrorMessageChanged, this, &CatalogueWindow::updateErrorAlert);
    connect(&m_delegate, &AppDelegate::trovellaOpenRequest, this, &CatalogueWindow::answerOpenRequest);
    // Queued: the panel comes up after the menu item or button that asked for it has returned.
    connect(&m_session->importJobs(), &ImportJobs::pickerStateChanged, this, &CatalogueWindow::updatePickers,
        Qt::QueuedConnection);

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
        QStringLiteral("It contains %1 items. If you don't save, the catalogue will be discarded.")
            .arg(m_session->itemCount()),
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
        if (!self)
            return;
        Q_EMIT self->tornDown();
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
        ImportCriteriaSheet sheet(int(jobs.pendingCriteriaURLs().size()), this);
        const bool accepted = sheet.exec() == QDialog::Accepted;
        m_showingPicker = false;
        if (accepted)
            jobs.confirmImportCriteria(sheet.criteria(), std::nullopt);
        else
            jobs.setCriteriaSheetPresented(false);
    }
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
        box->setIcon(QMessageBox::Warning);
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
    if (const std::optional<std::int64_t> folder = m_session->activeFolderID()) {
        for (const AlbumFolder& f : m_session->folders()) {
            if (f.id == *folder)
                in.activeFolderName = f.name;
        }
    }
    in.viewMode = m_session->browser().viewMode();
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
