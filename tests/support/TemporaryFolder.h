#pragma once

// A fresh folder under the system's temporary folder, removed with everything in it on destruction:
// names that are not UTF-8 and entries a test left without write permission included.

#include <QString>
#include <QTemporaryDir>

class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const { return m_dir.path(); }
    // path() + "/" + relative
    QString file(const QString& relative) const;
    // Creates the folder (and its parents) and returns its path.
    QString makeFolder(const QString& relative) const;

    // Removes path and everything under it by the bytes of each name, which QDir, reading names as
    // text, cannot do for names that are not UTF-8. False when something stayed.
    static bool removeTree(const QString& path);

private:
    QTemporaryDir m_dir;
};
