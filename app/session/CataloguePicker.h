#pragma once

// Open and save panels for catalogue packages. The window layer shows file dialogs; tests answer
// from a script. Thread affinity: GUI thread only.

#include <QString>

#include <optional>

namespace Trovella {

class CataloguePicker {
public:
    virtual ~CataloguePicker() = default;
    // An existing "*.trovella" package chosen by the user, or none when cancelled.
    virtual std::optional<QString> chooseCatalogueToOpen() = 0;
    // Where to save, with the ".trovella" extension; proposedName is shown in the name field, and
    // the panel opens in folder (a saved catalogue's own folder) or, when it is empty, where the
    // user last chose. The panel has already confirmed replacing an existing package. None when
    // cancelled.
    virtual std::optional<QString> chooseSaveLocation(const QString& proposedName, const QString& folder) = 0;
};

} // namespace Trovella
