#include "ExportSavePanel.h"

#include "DialogFolders.h"

#include <QFileDialog>
#include <QFileInfo>

namespace Trovella {

std::unique_ptr<QFileDialog> makeExportSavePanel(QWidget* parent, const QSettings* preferences,
    const QString& proposedName, const QString& message, const QString& catalogueFolder)
{
    auto panel = std::make_unique<QFileDialog>(parent, message);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setDefaultSuffix(QStringLiteral("json"));
    panel->setDirectory(DialogFolders::firstExisting(
        { DialogFolders::remembered(preferences, DialogFolders::exports), catalogueFolder }));
    panel->selectFile(proposedName);
    return panel;
}

std::optional<QString> runExportSavePanel(QFileDialog& panel, QSettings* preferences)
{
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().constFirst();
    DialogFolders::remember(preferences, DialogFolders::exports, QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace Trovella
