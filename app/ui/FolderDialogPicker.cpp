#include "FolderDialogPicker.h"

#include "DialogFolders.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace Trovella {

FolderDialogPicker::FolderDialogPicker(QSettings* preferences)
    : m_preferences(preferences)
{
}

std::unique_ptr<QFileDialog> FolderDialogPicker::makeDialog(const FolderPanel& panel) const
{
    auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow(), panel.message);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(DialogFolders::startFolder(m_preferences, DialogFolders::sources, panel.directory));
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    return dialog;
}

std::optional<QString> FolderDialogPicker::chooseFolder(const FolderPanel& panel)
{
    const auto dialog = makeDialog(panel);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog->selectedFiles().constFirst();
    // The next panel shows the chosen folder among its neighbours.
    DialogFolders::remember(m_preferences, DialogFolders::sources, QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace Trovella
