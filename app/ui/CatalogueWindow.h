#pragma once

// A catalogue window: owns the window's one CatalogueSession and shows its catalogue (a placeholder
// while it is empty or opening, else the thumbnail grid), its error alert, the menu bar, the
// progress of its long work, the Add Media panel and criteria sheet the session asks for, and
// imports of files dropped on it. It attaches the session when first shown, claims a catalogue waiting to be opened when shown or
// activated, answers open requests while it is the front window, guards closing an unsaved
// catalogue that holds items, and once closed tears the session's catalogue down and deletes itself.
// Thread affinity: GUI thread only. Created by the application delegate (or a test) without a
// parent; owns itself.

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <memory>

class QLabel;
class QMimeData;
class QStackedWidget;

namespace Trovella {

class AppCommands;
class AppDelegate;
class CataloguePlaceholder;
class CatalogueSession;
class GridTab;
class JobProgressIndicator;
class MainWindowHandle;

class CatalogueWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;

    explicit CatalogueWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~CatalogueWindow() override;

    CatalogueSession& session() const { return *m_session; }
    AppCommands* commands() const { return m_commands; }
    CataloguePlaceholder* placeholder() const { return m_placeholder; }
    JobProgressIndicator* jobProgress() const { return m_jobProgress; }
    GridTab* grid() const { return m_grid; }
    // The error alert while it is up; it is window-modal and does not block the caller.
    QMessageBox* errorAlert() const { return m_errorAlert; }
    // Un-minimises, raises and activates the window.
    void bringToFront();
    // A drop of local files or folders is taken unless the catalogue is locked; taking it queues
    // their import into this window's catalogue.
    bool acceptsDrop(const QMimeData* data) const;
    void importDrop(const QMimeData* data);

Q_SIGNALS:
    // The window has closed and its catalogue is torn down; it is deleted in the next turn.
    void tornDown();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Files and folders dropped on the window are imported into its catalogue.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool closeGuardAllowsClosing();
    void saveThenClose();
    void claimPendingOpen();
    void answerOpenRequest();
    void updateErrorAlert();
    void updateTitle();
    void updateStatus();
    void updatePickers();
    void updateContent();
    void tearDown();

    AppDelegate& m_delegate;
    std::unique_ptr<CatalogueSession> m_session;
    std::unique_ptr<MainWindowHandle> m_handle;
    CataloguePlaceholder* m_placeholder = nullptr;
    GridTab* m_grid = nullptr;
    QStackedWidget* m_content = nullptr; // the placeholder, or the grid once there are items
    AppCommands* m_commands = nullptr;
    QLabel* m_status = nullptr;
    JobProgressIndicator* m_jobProgress = nullptr;
    bool m_showingPicker = false;
    QPointer<QMessageBox> m_errorAlert;
    bool m_didClaimPendingOpen = false;
    bool m_closeConfirmed = false; // a successful save from the close guard closes without asking
    bool m_closing = false;
};

} // namespace Trovella
