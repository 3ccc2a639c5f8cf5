#pragma once

// The Add Media panel: one file dialog in which a person chooses folders and media files together,
// several at once. Qt's own dialog, so every desktop shows the same thing; it remembers the last
// folder for the process.
// Thread affinity: GUI thread only.

#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace Trovella {

namespace MediaPickerDialog {

// The chosen folders and files, or none when cancelled.
std::optional<QStringList> choose(QWidget* parent);

// Replaces the panel (tests answer from a script); an empty function restores it.
using Chooser = std::function<std::optional<QStringList>(QWidget* parent)>;
void setChooser(Chooser chooser);

} // namespace MediaPickerDialog

} // namespace Trovella
