#pragma once

// The open and save panels for catalogue packages. On Linux a package is a folder whose name ends
// in ".trovella": opening chooses such a folder as a document (CatalogueOpenDialog), saving asks
// for a name and a folder (SaveCatalogueDialog). Both remember the last folder for the
// process. Dialogs are Qt's own, so every desktop shows the same thing.
// Thread affinity: GUI thread only. The application keeps one for every window.

#include "app/session/CataloguePicker.h"

#include <QString>

namespace Trovella {

class FileDialogPicker : public CataloguePicker {
public:
    FileDialogPicker();

    std::optional<QString> chooseCatalogueToOpen() override;
    std::optional<QString> chooseSaveLocation(const QString& proposedName) override;

    // A folder whose name has the extension "trovella" in any case.
    static bool isCataloguePackage(const QString& path);

private:
    QString m_lastFolder;
};

} // namespace Trovella
