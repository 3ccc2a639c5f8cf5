#pragma once

// Remembers the saves under way: where they write their temporary packages ("NAME.trovella.saving-…"
// beside the destination, and "NAME.trovella.replaced-…" for a package being replaced), which
// package they came from and how far they got, so that a save cut short by a crash is finished or
// undone at the next launch instead of leaving the user's work in a folder nothing knows of, and so
// that the scratch package a save came from is not swept meanwhile. Kept as a small JSON file in the
// application's data folder.
// Thread affinity: one thread at a time (saves run on the GUI thread). Owned by the application;
// sessions reach it through SessionServices.

#include <QString>
#include <QStringList>

#include <vector>

namespace Trovella {

class SaveJournal {
public:
    struct Entry {
        QString staging; // the new package while it is written; names the save
        QString displaced; // the package it replaces while the replacement happens
        QString target; // the finished package
        QString source; // the package saved from; empty in journals written before it was noted
        bool move = false; // the source goes once the save is done (an unsaved catalogue's package)
        bool copied = false; // staging holds the whole package
        bool operator==(const Entry&) const = default;
    };

    // What the saves that never ended became.
    struct Recovery {
        QStringList kept; // leftovers holding work found nowhere else, left where they are
        QStringList unsaved; // packages of unsaved catalogues whose save was undone: to reopen untitled
        QStringList saved; // packages that unsaved catalogues' saves were finished into: to open
        bool operator==(const Recovery&) const = default;
    };

    explicit SaveJournal(QString file);

    // The journal file in the application's data folder.
    static QString defaultFile();

    // Notes a save before it writes anything. A journal that cannot be written only logs: the save
    // goes on without it.
    void begin(const Entry& entry);
    // Notes how far the save got: replaces the entry of the same staging package.
    void update(const Entry& entry);
    // Forgets a save whose temporary packages are gone.
    void end(const Entry& entry);
    std::vector<Entry> entries() const;

    // The packages that unfinished saves are moving: the scratch sweep leaves them alone.
    QStringList unfinishedMoveSources() const;

    // Goes through the saves that never ended. A save whose new package was whole is finished:
    // the package put in place (a package it replaces deleted, a moved source too); one cut short
    // while copying is undone: its partial copy deleted, the source being whole. Nothing is said of
    // either, except that an unsaved catalogue is to be reopened from where its work is now. A
    // save whose destination folder is missing (a volume not mounted) is left for a later launch.
    // Whatever cannot be put right is kept, with its entry, for the user to be told.
    // Entries written before sources were noted keep the older rule: a leftover is deleted only when
    // the finished package holds all it has (leftoverIsRedundant).
    Recovery recover();

    // True when deleting the leftover package loses nothing that the finished one lacks.
    static bool leftoverIsRedundant(const QString& leftover, const QString& finished);

private:
    void write(const std::vector<Entry>& entries);

    QString m_file;
};

} // namespace Trovella
