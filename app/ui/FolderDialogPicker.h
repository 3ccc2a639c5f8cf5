#pragma once

// The folder panel of the source commands: Qt's own file dialog choosing one folder, its message as
// the title, its prompt on the button that chooses. It opens in the panel's folder, else where the
// user last chose a source folder (remembered in preferences), else in Documents or home.
// Thread affinity: GUI thread only. The application keeps one for every window.

#include "app/session/FolderPicker.h"

#include <memory>

class QFileDialog;
class QSettings;

namespace Trovella {

class FolderDialogPicker : public FolderPicker {
public:
    // preferences may be null: nothing is remembered then.
    explicit FolderDialogPicker(QSettings* preferences);

    std::optional<QString> chooseFolder(const FolderPanel& panel) override;

    // The dialog chooseFolder runs, made ready to show.
    std::unique_ptr<QFileDialog> makeDialog(const FolderPanel& panel) const;

private:
    QSettings* m_preferences;
};

} // namespace Trovella
