#pragma once

// A catalogue window: owns the window's one CatalogueSession and assembles what shows it: the
// sidebar (modes, panels and albums) beside the main pane (view-mode picker, read-out bar and the list, grid or media
// view), the status bar, the toolbar with its search field and activity indicators, the error alert, the menu bar, the
// Add Media panel and criteria sheet the session asks for, and imports of files dropped on it (with a highlight while a
// foreign drag hovers). Its title names the catalogue, followed by the subtitle. It attaches the session when first
// shown, claims a catalogue waiting to be opened when shown or activated, answers open requests while it is the front
// window, guards closing an unsaved catalogue that holds items, and once closed tears the session's catalogue down and
// deletes itself. Thread affinity: GUI thread only. Created by the application delegate (or a test) without a parent;
// owns itself.

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <vector>

class QMimeData;
class QSplitter;

namespace BranwickUI {
class SlideshowRootView;
}

namespace Trovella {

class ActivityProgressIndicator;
class AppCommands;
class AppDelegate;
class CataloguePlaceholder;
class CatalogueSession;
class DropHighlight;
class ExportInfoSheet;
class GridTab;
class InfoSidebar;
class ListTab;
class MainPane;
class MainWindowHandle;
class ResetPathsSheet;
class StatusBarView;
class WindowToolbar;

class CatalogueWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1200;
    static constexpr int defaultHeight = 800;
    static constexpr int minimumWidth = 960;
    static constexpr int minimumHeight = 620;

    explicit CatalogueWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~CatalogueWindow() override;

    CatalogueSession& session() const { return *m_session; }
    AppCommands* commands() const { return m_commands; }
    MainPane* mainPane() const { return m_mainPane; }
    InfoSidebar* sidebar() const { return m_sidebar; }
    QSplitter* split() const { return m_split; }
    CataloguePlaceholder* placeholder() const;
    GridTab* grid() const;
    ListTab* list() const;
    WindowToolbar* toolbar() const { return m_toolbar; }
    StatusBarView* statusBarView() const { return m_statusBar; }
    DropHighlight* dropHighlight() const { return m_dropHighlight; }
    // The indicator of the session's job queue.
    ActivityProgressIndicator* jobProgress() const;
    QString subtitle() const;
    // The error alert while it is up; it is window-modal and does not block the caller.
    QMessageBox* errorAlert() const { return m_errorAlert; }
    // The Export Information sheet while the session's export plan is shown; window-modal.
    ExportInfoSheet* exportSheet() const;
    // The stage of the in-window slideshow while it plays in place of the main pane.
    BranwickUI::SlideshowRootView* slideshowStage() const;
    // View > Hide Sidebar / Show Sidebar.
    void setSidebarShown(bool shown);
    // Un-minimises, raises and activates the window.
    void bringToFront();
    // A drop is refused while the catalogue is locked, when it holds no local files or folders,
    // and when it is the window's own drag; otherwise it is taken.
    bool acceptsDrop(const QMimeData* data) const;
    // The drop action: queues the import of the dropped paths unless the drop is refused; returns
    // whether it was taken.
    bool importDrop(const QMimeData* data);
    // A drag entered (true) or left the window.
    void dropTargeted(bool targeted, const QMimeData* data);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Files and folders dropped on the window are imported into its catalogue.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool closeGuardAllowsClosing();
    void saveThenClose();
    void claimPendingOpen();
    void answerOpenRequest();
    void updateErrorAlert();
    void updateTitle();
    void updatePickers();
    // Shows the proposals of a search for missing files while the session holds some.
    void updateResetPathsSheet();
    void updateExportSheet();
    void updateInWindowSlideshow();
    void tearDown();

    AppDelegate& m_delegate;
    std::unique_ptr<CatalogueSession> m_session;
    std::unique_ptr<MainWindowHandle> m_handle;
    QSplitter* m_split = nullptr;
    InfoSidebar* m_sidebar = nullptr;
    MainPane* m_mainPane = nullptr;
    StatusBarView* m_statusBar = nullptr;
    WindowToolbar* m_toolbar = nullptr;
    DropHighlight* m_dropHighlight = nullptr;
    AppCommands* m_commands = nullptr;
    bool m_showingPicker = false;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<ResetPathsSheet> m_resetPathsSheet;
    QPointer<ExportInfoSheet> m_exportSheet;
    QPointer<BranwickUI::SlideshowRootView> m_slideshowStage;
    QPointer<QObject> m_slideshowKeys;
    std::vector<QPointer<QWidget>> m_hiddenForSlideshow; // shown again when the in-window show ends
    bool m_didClaimPendingOpen = false;
    bool m_closeConfirmed = false; // a successful save from the close guard closes without asking
    bool m_closing = false;
};

} // namespace Trovella
