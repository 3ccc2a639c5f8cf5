#pragma once

// The application object: names the application, keeps the services every window shares (the
// preferences, the bookmark service, the message-box asker and the file-dialog picker) and the
// delegate, and runs the launch: hand the command line to a running instance and stop, or sweep
// old scratch catalogues, report saves a crash cut short and unsaved catalogues a crash left open,
// start the delegate and open the first windows.
// Thread affinity: GUI thread only. Created once by main() on its stack.

#include <QApplication>

#include <memory>

class QSettings;

namespace Trovella {

class AppDelegate;
class Asker;
class CataloguePicker;
class FileDialogPicker;
class FolderDialogPicker;
class FileManagerRevealer;
class MessageBoxAsker;
class SaveJournal;

// What asks the user and picks catalogues; message boxes and file dialogs where none is given. A
// host that drives the application from a script gives its own, which must outlive the application.
struct AppDialogs {
    Asker* asker = nullptr;
    CataloguePicker* picker = nullptr;
};

class TrovellaApp : public QApplication {
    Q_OBJECT
public:
    TrovellaApp(int& argc, char** argv, AppDialogs dialogs = {});
    ~TrovellaApp() override;

    // Everything from the launch to the end of the event loop; the process's exit code.
    int run();

    AppDelegate& delegate() const { return *m_delegate; }

private:
    // Lets closed windows finish closing their catalogues before the process ends.
    void finishTeardowns();

    std::unique_ptr<QSettings> m_settings;
    AppDialogs m_dialogs;
    std::unique_ptr<MessageBoxAsker> m_asker;
    std::unique_ptr<FileDialogPicker> m_picker;
    std::unique_ptr<SaveJournal> m_saveJournal;
    std::unique_ptr<FileManagerRevealer> m_revealer;
    std::unique_ptr<FolderDialogPicker> m_folderPicker;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace Trovella
