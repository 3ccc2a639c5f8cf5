#include "AppServices.h"

#include "FileDialogPicker.h"
#include "FileManagerRevealer.h"
#include "FolderDialogPicker.h"
#include "MessageBoxAsker.h"

#include "app/session/RecentCataloguesStore.h"
#include "app/session/SaveJournal.h"

#include "Branwick/OfflineReverseGeocoder.h"

#include <QSettings>

#include <utility>

namespace Trovella {

namespace {

// The seam given, or the application's own, kept in owned.
template <typename Service, typename Own, typename... Arguments>
Service* seamOr(Service* given, std::unique_ptr<Service>& owned, Arguments&&... arguments)
{
    if (given)
        return given;
    owned = std::make_unique<Own>(std::forward<Arguments>(arguments)...);
    return owned.get();
}

} // namespace

AppServices::AppServices(AppServiceSeams seams)
{
    if (seams.preferences) {
        m_services.preferences = seams.preferences;
    } else {
        m_ownPreferences = std::make_unique<QSettings>();
        m_services.preferences = m_ownPreferences.get();
    }
    m_services.asker = seamOr<Asker, MessageBoxAsker>(seams.asker, m_ownAsker);
    m_services.picker = seamOr<CataloguePicker, FileDialogPicker>(seams.picker, m_ownPicker, m_services.preferences);
    m_services.folderPicker
        = seamOr<FolderPicker, FolderDialogPicker>(seams.folderPicker, m_ownFolderPicker, m_services.preferences);
    m_services.revealer = seamOr<Revealer, FileManagerRevealer>(seams.revealer, m_ownRevealer);
    // The recent list starts access on its own service; every session stops it on the same one.
    m_services.bookmarks = RecentCataloguesStore::shared().bookmarks();
    m_services.recents = &RecentCataloguesStore::shared();
    m_saveJournal = std::make_unique<SaveJournal>(SaveJournal::defaultFile());
    m_services.saveJournal = m_saveJournal.get();
    // One for every window: its city index is built once, at the first look-up's construction.
    m_services.geocoder = std::make_shared<Branwick::OfflineReverseGeocoder>();
}

AppServices::~AppServices() = default;

} // namespace Trovella
