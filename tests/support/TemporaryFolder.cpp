#include "TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

TemporaryFolder::TemporaryFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/trovella-test-XXXXXX"))
{
    // QTemporaryDir's own removal goes through QDir and leaves names that are not UTF-8 behind.
    m_dir.setAutoRemove(false);
}

TemporaryFolder::~TemporaryFolder()
{
    if (m_dir.isValid())
        removeTree(m_dir.path());
}

QString TemporaryFolder::file(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString TemporaryFolder::makeFolder(const QString& relative) const
{
    const QString path = file(relative);
    QDir().mkpath(path);
    return path;
}

bool TemporaryFolder::removeTree(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path root(QFile::encodeName(path).toStdString());
    std::error_code error;
    fs::remove_all(root, error);
    if (!error)
        return true;
    // A test that took the write permission off a folder may not have given it back: give every
    // folder under root its owner's permissions again (links are not followed) and try once more.
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(root, ignored)))
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto entry = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    error.clear();
    fs::remove_all(root, error);
    return !error;
}
