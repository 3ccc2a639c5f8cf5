#pragma once

// The folder panel of the source commands (re-authorising, resetting a folder path, searching for
// missing files): one folder, no files. The window layer shows a file dialog; tests answer from a
// script and record what was asked. Thread affinity: GUI thread only.

#include <QString>

#include <optional>

namespace Trovella {

struct FolderPanel {
    QString directory; // where the panel opens; empty: wherever it opened last
    QString message; // the line above the folders
    QString prompt; // the title of the button that chooses
    bool operator==(const FolderPanel&) const = default;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The folder chosen, or none when the panel was cancelled.
    virtual std::optional<QString> chooseFolder(const FolderPanel& panel) = 0;
};

} // namespace Trovella
