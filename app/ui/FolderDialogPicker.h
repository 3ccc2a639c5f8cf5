#pragma once

// The folder panel of the source commands: Qt's own file dialog choosing one folder, its message as
// the title, its prompt on the button that chooses.
// Thread affinity: GUI thread only. The application keeps one for every window.

#include "app/session/FolderPicker.h"

namespace Trovella {

class FolderDialogPicker : public FolderPicker {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override;
};

} // namespace Trovella
