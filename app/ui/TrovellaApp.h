#pragma once

// The application object: names the application, keeps the services every window shares
// (AppServices) and the delegate, and runs the launch: hand the command line to a running instance
// and stop, or sweep old scratch catalogues, report saves a crash cut short and unsaved catalogues a
// crash left open, start the delegate and open the first windows.
// Thread affinity: GUI thread only. Created once by main() on its stack.

#include "AppServices.h"

#include <QApplication>

#include <memory>

namespace Trovella {

class AppDelegate;

class TrovellaApp : public QApplication {
    Q_OBJECT
public:
    // A host that drives the application from a script gives the seams that would wait for a
    // person; they must outlive the application.
    TrovellaApp(int& argc, char** argv, AppServiceSeams seams = {});
    ~TrovellaApp() override;

    // Everything from the launch to the end of the event loop; the process's exit code.
    int run();

    AppDelegate& delegate() const { return *m_delegate; }

    // The names the preferences, the data folders and the desktop know the application by; also
    // for a test that builds the application's window in its own QApplication.
    static void nameApplication();

private:
    // Lets closed windows finish closing their catalogues before the process ends.
    void finishTeardowns();

    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace Trovella
