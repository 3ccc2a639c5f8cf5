#pragma once

// The open and save panels for catalogue packages. On Linux a package is a folder whose name ends
// in ".trovella": opening chooses such a folder as a document (CatalogueOpenDialog), saving asks
// for a name and a folder (SaveCatalogueDialog). Both open where the user last chose a catalogue,
// remembered in preferences (DialogFolders); saving a saved catalogue opens in its own folder.
// Dialogs are Qt's own, so every desktop shows the same thing.
// Thread affinity: GUI thread only. The application keeps one for every window.

#include "app/session/CataloguePicker.h"

#include <QString>

class QSettings;

namespace Trovella {

class FileDialogPicker : public CataloguePicker {
public:
    // preferences may be null: nothing is remembered then.
    explicit FileDialogPicker(QSettings* preferences);

    std::optional<QString> chooseCatalogueToOpen() override;
    std::optional<QString> chooseSaveLocation(const QString& proposedName, const QString& folder) override;

    // A folder whose name has the extension "trovella" in any case.
    static bool isCataloguePackage(const QString& path);

private:
    QSettings* m_preferences;
};

} // namespace Trovella
