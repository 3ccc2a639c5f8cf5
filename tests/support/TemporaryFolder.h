#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.

#include <QString>
#include <QTemporaryDir>

class TemporaryFolder {
public:
    TemporaryFolder();
    QString path() const { return m_dir.path(); }
    // path() + "/" + relative
    QString file(const QString& relative) const;
    // Creates the folder (and its parents) and returns its path.
    QString makeFolder(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};
