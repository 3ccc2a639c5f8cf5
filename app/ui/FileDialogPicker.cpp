#include "FileDialogPicker.h"

#include "CatalogueOpenDialog.h"
#include "SaveCatalogueDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Trovella {

FileDialogPicker::FileDialogPicker()
{
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (m_lastFolder.isEmpty() || !QFileInfo(m_lastFolder).isDir())
        m_lastFolder = QDir::homePath();
}

bool FileDialogPicker::isCataloguePackage(const QString& path)
{
    return CatalogueOpenDialog::isCataloguePackage(path);
}

std::optional<QString> FileDialogPicker::chooseCatalogueToOpen()
{
    CatalogueOpenDialog dialog(QApplication::activeWindow(), m_lastFolder);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || !dialog.chosenPath())
        return std::nullopt;
    m_lastFolder = QFileInfo(*dialog.chosenPath()).absolutePath();
    return dialog.chosenPath();
}

std::optional<QString> FileDialogPicker::chooseSaveLocation(const QString& proposedName)
{
    SaveCatalogueDialog dialog(proposedName, m_lastFolder, QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    m_lastFolder = dialog.folder();
    return dialog.chosenPath();
}

} // namespace Trovella
