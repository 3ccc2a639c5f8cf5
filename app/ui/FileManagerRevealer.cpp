/*
 * Asks over D-Bus for the files to be shown and opens their folders through m_openFolder when the
 * bus is not connected or the reply is an error. reveal returns before the reply arrives, so the
 * lambda that handles it holds its own copy of the file list.
 */
#include "FileManagerRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(revealLog, "fr.korrin.Trovella.reveal")

namespace Trovella {

FileManagerRevealer::FileManagerRevealer(QObject* parent)
    : FileManagerRevealer(
        QDBusConnection::sessionBus(), [](const QUrl& folder) { QDesktopServices::openUrl(folder); }, parent)
{
}

FileManagerRevealer::FileManagerRevealer(const QDBusConnection& bus, FolderOpener openFolder, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_openFolder(std::move(openFolder))
{
}

QList<QUrl> FileManagerRevealer::containingFolders(const QList<QUrl>& files)
{
    QList<QUrl> folders;
    // The set tells whether a folder was met before, the list keeps the order: /a/1, /b/2 and /a/3
    // give /a, then /b.
    QSet<QString> seen;
    for (const QUrl& file : files) {
        const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(QUrl::fromLocalFile(folder));
        }
    }
    return folders;
}

void FileManagerRevealer::openFolders(const QList<QUrl>& files) const
{
    for (const QUrl& folder : containingFolders(files))
        m_openFolder(folder);
}

void FileManagerRevealer::reveal(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    if (!m_bus.isConnected()) {
        openFolders(files);
        return;
    }
    QStringList uris;
    uris.reserve(files.size());
    // The call takes URIs as strings, so each URL goes percent-encoded: a space in a file name
    // travels as %20.
    for (const QUrl& file : files)
        uris.append(QString::fromUtf8(file.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    // The second argument is the startup id; it has to be sent for the call to match the method's
    // signature.
    call << uris << QString();
    // Asynchronous: a file manager that is slow to start must not hold the window up.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, files](QDBusPendingCallWatcher* finished) {
        // Deleted later because the watcher is still emitting this signal; without it, watchers
        // would pile up until the revealer is destroyed.
        finished->deleteLater();
        const QDBusPendingReply<> reply = *finished;
        if (!reply.isError())
            return;
        qCInfo(revealLog, "[reveal] no file manager answered (%s); opening the folders instead",
            qPrintable(reply.error().message()));
        openFolders(files);
    });
}

} // namespace Trovella
