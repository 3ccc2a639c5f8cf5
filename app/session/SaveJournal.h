#pragma once

// Remembers where saves write their temporary packages ("NAME.trovella.saving-…" beside the
// destination, and "NAME.trovella.replaced-…" for a package being replaced), so that a save cut
// short by a crash is noticed at the next launch instead of leaving the user's data in a folder
// nothing knows of. Kept as a small JSON file in the application's data folder.
// Thread affinity: one thread at a time (saves run on the GUI thread). Owned by the application;
// sessions reach it through SessionServices.

#include <QString>
#include <QStringList>

#include <vector>

namespace Trovella {

class SaveJournal {
public:
    struct Entry {
        QString staging; // the new package while it is written
        QString displaced; // the package it replaces while the replacement happens
        QString target; // the finished package
        bool operator==(const Entry&) const = default;
    };

    explicit SaveJournal(QString file);

    // The journal file in the application's data folder.
    static QString defaultFile();

    // Notes a save before it writes anything. A journal that cannot be written only logs: the save
    // goes on without it.
    void begin(const Entry& entry);
    // Forgets a save whose temporary packages are gone.
    void end(const Entry& entry);
    std::vector<Entry> entries() const;

    // Goes through the saves that never ended. A leftover whose content the finished package also
    // holds is deleted: the finished package has a catalog.sqlite, and the leftover's database is
    // identical to it or not newer, with nothing else in the leftover. Every other leftover is
    // kept, and its entry too. Returns the kept leftovers' paths, for the user to be told.
    QStringList recover();

    // True when deleting the leftover package loses nothing that the finished one lacks.
    static bool leftoverIsRedundant(const QString& leftover, const QString& finished);

private:
    void write(const std::vector<Entry>& entries);

    QString m_file;
};

} // namespace Trovella
