#pragma once

// The services every catalogue window's session shares, built once for the process: the
// preferences, the recent catalogues and their bookmark service, the asker, the catalogue and
// folder pickers, the save journal, the file manager revealer and the place-name geocoder. The
// application builds them with its own dialogs and files; a test that drives the window builds
// them the same way and gives only the seams that would wait for a person or reach outside the
// program.
// Thread affinity: GUI thread only. Owned by TrovellaApp (or a window test); outlives the delegate
// and every window it serves.

#include "app/session/CatalogueSession.h"

#include <memory>

class QSettings;

namespace Trovella {

class Asker;
class CataloguePicker;
class FolderPicker;
class Revealer;
class SaveJournal;

// What the builder gives in place of the application's own; none: the application's.
struct AppServiceSeams {
    Asker* asker = nullptr; // alerts and name prompts; the application's are message boxes
    CataloguePicker* picker = nullptr; // open and save panels
    FolderPicker* folderPicker = nullptr; // the source commands' folder panel
    Revealer* revealer = nullptr; // showing files in the file manager
    QSettings* preferences = nullptr; // the application's settings file
};

class AppServices {
public:
    explicit AppServices(AppServiceSeams seams = {});
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // What each session is handed.
    const SessionServices& sessionServices() const { return m_services; }
    QSettings& preferences() const { return *m_services.preferences; }
    Asker* asker() const { return m_services.asker; }
    SaveJournal& saveJournal() const { return *m_services.saveJournal; }

private:
    std::unique_ptr<QSettings> m_ownPreferences;
    std::unique_ptr<Asker> m_ownAsker;
    std::unique_ptr<CataloguePicker> m_ownPicker;
    std::unique_ptr<FolderPicker> m_ownFolderPicker;
    std::unique_ptr<Revealer> m_ownRevealer;
    std::unique_ptr<SaveJournal> m_saveJournal;
    SessionServices m_services;
};

} // namespace Trovella
