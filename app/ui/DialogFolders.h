#pragma once

// Where the file dialogs open. Each kind of dialog remembers in preferences the folder of the
// user's last choice; a dialog may also be given folders of its own to try (a saved catalogue's
// folder). The first of them that exists wins; without any, Documents, else the home folder. Never
// the process's working folder, which means nothing to the user.
// Thread affinity: GUI thread only. Plain functions over the preferences they are given.

#include <QString>

#include <initializer_list>

class QSettings;

namespace Trovella::DialogFolders {

// The preference keys, one for each kind of dialog.
inline constexpr const char* catalogues = "lastCatalogueFolder"; // open and save catalogue
inline constexpr const char* exports = "lastExportFolder";
inline constexpr const char* sources = "lastSourceFolder"; // folders of sources: re-point, search, re-authorise
inline constexpr const char* soundtrack = "lastSoundtrackFolder";

// The first candidate that is an existing folder; else Documents when it exists; else home.
QString firstExisting(std::initializer_list<QString> candidates);

// The folder last remembered under key; empty when none was.
QString remembered(const QSettings* preferences, const char* key);
void remember(QSettings* preferences, const char* key, const QString& folder);

// The folder a dialog of key opens in: preferred when it exists, else the remembered one, else
// Documents or home.
QString startFolder(const QSettings* preferences, const char* key, const QString& preferred = {});

} // namespace Trovella::DialogFolders
