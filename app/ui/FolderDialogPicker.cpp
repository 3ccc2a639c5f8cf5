#include "FolderDialogPicker.h"

#include <QApplication>
#include <QFileDialog>

namespace Trovella {

std::optional<QString> FolderDialogPicker::chooseFolder(const FolderPanel& panel)
{
    QFileDialog dialog(QApplication::activeWindow(), panel.message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!panel.directory.isEmpty())
        dialog.setDirectory(panel.directory);
    if (!panel.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace Trovella
