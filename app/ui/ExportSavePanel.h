#pragma once

// The export's save panel: a JSON file named after the catalogue, with the plan's scope as its
// title. It opens where the user last exported to (remembered in preferences), else in the saved
// catalogue's own folder, else in Documents or home.
// Thread affinity: GUI thread only. The panel is owned by the caller.

#include <QString>

#include <memory>
#include <optional>

class QFileDialog;
class QSettings;
class QWidget;

namespace Trovella {

// catalogueFolder: the folder holding the catalogue's package; empty for an unsaved catalogue.
std::unique_ptr<QFileDialog> makeExportSavePanel(QWidget* parent, const QSettings* preferences,
    const QString& proposedName, const QString& message, const QString& catalogueFolder);

// Runs the panel modally; the file chosen, whose folder is remembered, or none when cancelled.
std::optional<QString> runExportSavePanel(QFileDialog& panel, QSettings* preferences);

} // namespace Trovella
