#include "FileDialogPicker.h"

#include "SaveCatalogueDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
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
    const QFileInfo info(QDir::cleanPath(path));
    return info.isDir() && info.suffix().compare(QLatin1String("trovella"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> FileDialogPicker::chooseCatalogueToOpen()
{
    QWidget* parent = QApplication::activeWindow();
    QFileDialog dialog(parent, QStringLiteral("Open Catalogue"), m_lastFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setWindowModality(Qt::ApplicationModal);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = QDir::cleanPath(dialog.selectedFiles().constFirst());
        if (isCataloguePackage(chosen)) {
            m_lastFolder = QFileInfo(chosen).absolutePath();
            return chosen;
        }
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("\u201C%1\u201D isn't a Trovella catalogue.").arg(QFileInfo(chosen).fileName()));
        box.setInformativeText(QStringLiteral("Choose a folder whose name ends in \u201C.trovella\u201D."));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        dialog.setDirectory(QFileInfo(chosen).isDir() ? chosen : QFileInfo(chosen).absolutePath());
    }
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
