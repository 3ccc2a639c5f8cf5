#include "CatalogueWindow.h"

#include "AppCommands.h"
#include "AppDelegate.h"
#include "CataloguePlaceholder.h"
#include "GridTab.h"
#include "ImportCriteriaSheet.h"
#include "JobProgressIndicator.h"
#include "MainWindowHandle.h"
#include "MediaPickerDialog.h"

#include "app/session/Asker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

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

    m_content = new QStackedWidget(this);
    m_placeholder = new CataloguePlaceholder(*m_session, m_content);
    m_grid = new GridTab(*m_session, m_content);
    m_content->addWidget(m_placeholder);
    m_content->addWidget(m_grid);
    setCentralWidget(m_content);
    m_commands = new AppCommands(this, m_session.get(), m_delegate);
    m_status = new QLabel(this);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    statusBar()->addWidget(m_status);
    m_jobProgress = new JobProgressIndicator(*m_session, this);
    statusBar()->addPermanentWidget(m_jobProgress);
    setAcceptDrops(true);

    connect(m_session.get(), &CatalogueSession::catalogueURLChanged, this, &CatalogueWindow::updateTitle);
    connect(m_session.get(), &CatalogueSession::isOpeningChanged, this, &CatalogueWindow::updateStatus);
    connect(m_session.get(), &CatalogueSession::isOpeningChanged, this, &CatalogueWindow::updateContent);
    connect(m_session.get(), &CatalogueSession::itemsChanged, this, &CatalogueWindow::updateContent);
    connect(m_session.get(), &CatalogueSession::lastErrorMessageChanged, this, &CatalogueWindow::updateErrorAlert);
    connect(&m_delegate, &AppDelegate::trovellaOpenRequest, this, &CatalogueWindow::answerOpenRequest);
    // Queued: the panel comes up after the menu item or button that asked for it has returned.
    connect(&m_session->importJobs(), &ImportJobs::pickerStateChanged, this, &CatalogueWindow::updatePickers,
        Qt::QueuedConnection);

    resize(defaultWidth, defaultHeight);
    updateTitle();
    updateStatus();
    updateContent();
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

namespace {
QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}
} // namespace

void CatalogueWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void CatalogueWindow::dropEvent(QDropEvent* event)
{
    if (!acceptsDrop(event->mimeData()))
        return;
    event->acceptProposedAction();
    importDrop(event->mimeData());
}

bool CatalogueWindow::acceptsDrop(const QMimeData* data) const
{
    return !m_closing && !m_session->isLocked() && !droppedPaths(data).isEmpty();
}

void CatalogueWindow::importDrop(const QMimeData* data)
{
    const QStringList paths = droppedPaths(data);
    if (!m_closing && !paths.isEmpty())
        m_session->importJobs().enqueueImport(paths, std::nullopt, std::nullopt, std::nullopt, true);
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

void CatalogueWindow::updateTitle()
{
    setWindowTitle(m_session->catalogueName());
}

void CatalogueWindow::updateContent()
{
    const bool showsGrid = !m_session->isOpening() && m_session->itemCount() > 0;
    m_content->setCurrentWidget(showsGrid ? static_cast<QWidget*>(m_grid) : m_placeholder);
}

void CatalogueWindow::updateStatus()
{
    m_status->setText(m_session->isOpening() ? QStringLiteral("Opening\u2026") : QString());
}

} // namespace Trovella
