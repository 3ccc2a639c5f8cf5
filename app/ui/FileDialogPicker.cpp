/*
 * Runs each catalogue dialog modally and turns its outcome into an optional path: a cancelled
 * dialog gives none and leaves the remembered folder as it was. Opening and saving share one
 * remembered entry, so the folder of a save is also where the next open starts.
 */
#include "FileDialogPicker.h"

#include "CatalogueOpenDialog.h"
#include "DialogFolders.h"
#include "SaveCatalogueDialog.h"

#include <QApplication>
#include <QFileInfo>

namespace Trovella {

FileDialogPicker::FileDialogPicker(QSettings* preferences)
    : m_preferences(preferences)
{
}

bool FileDialogPicker::isCataloguePackage(const QString& path)
{
    return CatalogueOpenDialog::isCataloguePackage(path);
}

std::optional<QString> FileDialogPicker::chooseCatalogueToOpen()
{
    CatalogueOpenDialog dialog(
        QApplication::activeWindow(), DialogFolders::startFolder(m_preferences, DialogFolders::catalogues));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || !dialog.chosenPath())
        return std::nullopt;
    // The package's own name is dropped: for /a/Trip.trovella the folder remembered is /a, so the
    // next panel starts beside the package, not inside it.
    DialogFolders::remember(m_preferences, DialogFolders::catalogues, QFileInfo(*dialog.chosenPath()).absolutePath());
    return dialog.chosenPath();
}

std::optional<QString> FileDialogPicker::chooseSaveLocation(const QString& proposedName, const QString& folder)
{
    SaveCatalogueDialog dialog(proposedName,
        DialogFolders::startFolder(m_preferences, DialogFolders::catalogues, folder), QApplication::activeWindow());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    DialogFolders::remember(m_preferences, DialogFolders::catalogues, QFileInfo(dialog.chosenPath()).absolutePath());
    return dialog.chosenPath();
}

} // namespace Trovella
