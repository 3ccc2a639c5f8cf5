#pragma once

// Shows files in the desktop's file manager: one org.freedesktop.FileManager1.ShowItems call on
// the session bus with every file at once, so the file manager opens each folder once with its
// files selected. Only when no file manager answers that call does it fall back to opening each
// containing folder, with nothing selected.
//
// Thread affinity: GUI thread only. Owner: the application, for as long as its sessions live; a
// call still under way when it is destroyed is dropped.

#include "app/session/Revealer.h"

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace Trovella {

class FileManagerRevealer : public QObject, public Revealer {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* path = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";

    // Opens a folder when no file manager answers; the desktop's handler for folders by default.
    using FolderOpener = std::function<void(const QUrl& folder)>;

    explicit FileManagerRevealer(QObject* parent = nullptr);
    FileManagerRevealer(const QDBusConnection& bus, FolderOpener openFolder, QObject* parent = nullptr);

    void reveal(const QList<QUrl>& files) override;

    // The distinct folders holding the files, in the order of their first file.
    static QList<QUrl> containingFolders(const QList<QUrl>& files);

private:
    void openFolders(const QList<QUrl>& files) const;

    QDBusConnection m_bus;
    FolderOpener m_openFolder;
};

} // namespace Trovella
