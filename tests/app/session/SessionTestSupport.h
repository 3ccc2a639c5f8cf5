#pragma once

// Fakes for the session's seams and helpers that run the event loop until asynchronous work ends.

#include "ScriptedAsker.h"
#include "TemporaryFolder.h"

#include "app/session/Asker.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/FileBookmarkService.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobThread.h"
#include "app/session/RecentCataloguesStore.h"
#include "app/session/Revealer.h"
#include "app/session/WindowHandle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

class ScriptedPicker : public Trovella::CataloguePicker {
public:
    std::optional<QString> chooseCatalogueToOpen() override { return openAnswer; }
    std::optional<QString> chooseSaveLocation(const QString& proposedName, const QString& folder) override
    {
        proposedNames.push_back(proposedName);
        proposedFolders.push_back(folder);
        return saveAnswer;
    }
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    std::vector<QString> proposedNames;
    std::vector<QString> proposedFolders;
};

// Records each reveal, one list of files per call.
class RecordingRevealer : public Trovella::Revealer {
public:
    void reveal(const QList<QUrl>& files) override { calls.push_back(files); }
    std::vector<QList<QUrl>> calls;
};

class FakeWindow : public Trovella::WindowHandle {
public:
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    void bringToFront() override { ++broughtToFront; }
    void closeWithoutAsking() override { closed = true; }
    bool visible = true;
    bool key = false;
    int broughtToFront = 0;
    bool closed = false;
};

// Runs the event loop until the condition holds; false after the timeout.
inline bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// An item of one source, named by its id, and a library of such items in the given row order.
inline Trovella::MediaItem libraryItem(Trovella::ItemID id)
{
    Trovella::MediaItem item;
    item.id = id;
    item.rootID = 1;
    item.name = QStringLiteral("item%1.jpg").arg(id);
    item.relativePath = item.name;
    item.rootPath = QStringLiteral("/photos");
    return item;
}

inline std::shared_ptr<Trovella::ItemLibrary> libraryOf(const std::vector<Trovella::ItemID>& ids)
{
    auto library = std::make_shared<Trovella::ItemLibrary>();
    std::vector<Trovella::MediaItem> batch;
    for (Trovella::ItemID id : ids)
        batch.push_back(libraryItem(id));
    library->merge(std::move(batch));
    return library;
}

class SessionTest : public testing::Test {
protected:
    SessionTest()
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
        , recents(&settings, &bookmarks)
    {
    }
    // An import a test's session left running still calls the services from its thread, as the
    // application's exit path knows: wait for it before they go.
    ~SessionTest() override
    {
        pumpUntil([] { return Trovella::runningJobThreads() == 0; });
    }

    Trovella::SessionServices services()
    {
        Trovella::SessionServices services { &asker, &picker, &bookmarks, &settings, &recents };
        services.revealer = &revealer;
        return services;
    }

    std::unique_ptr<Trovella::CatalogueSession> makeSession() { return makeSession(services()); }
    std::unique_ptr<Trovella::CatalogueSession> makeSession(Trovella::SessionServices services)
    {
        auto session = std::make_unique<Trovella::CatalogueSession>(std::move(services));
        session->setWindowAttached(true);
        return session;
    }

    // Pending items whose relative paths are the given names, directly in their source.
    static std::vector<Branwick::PendingItem> pendingItems(const QStringList& names)
    {
        std::vector<Branwick::PendingItem> pending;
        for (const QString& name : names) {
            Branwick::PendingItem item;
            item.relativePath = name;
            item.name = name;
            pending.push_back(item);
        }
        return pending;
    }

    // A catalogue document on disk with the given item names under one source.
    QString makeCatalogue(const QString& name, const QStringList& items, const std::map<QString, QString>& info = {})
    {
        const QString package = folder.file(name + QStringLiteral(".trovella"));
        auto store = Trovella::CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        const QString source = folder.makeFolder(name + QStringLiteral(" media"));
        store
            ->submit([&](Trovella::CatalogueStore& s) {
                const auto root = s.addRoot(source, std::nullopt);
                s.upsertItems(pendingItems(items), root.id);
                for (const auto& [key, value] : info)
                    s.setInfo(key, value);
            })
            .get();
        return package;
    }

    // Opens the package in the session and waits for the opening to end.
    void open(Trovella::CatalogueSession& session, const QString& package)
    {
        ASSERT_TRUE(Trovella::CatalogueSession::reserveCatalogueForOpening(package));
        bool finished = false;
        session.openCatalogue(package, false, [&] { finished = true; });
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
    }

    // Gives a session's scratch catalogue items through its store and reloads.
    void addScratchItems(Trovella::CatalogueSession& session, const QStringList& names)
    {
        auto store = session.ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("scratch media"));
        store
            ->submit([&](Trovella::CatalogueStore& s) {
                const auto root = s.addRoot(source, std::nullopt);
                s.upsertItems(pendingItems(names), root.id);
            })
            .get();
        reload(session);
    }

    void reload(Trovella::CatalogueSession& session)
    {
        bool finished = false;
        session.reloadFromStore([&](std::exception_ptr) { finished = true; });
        ASSERT_TRUE(pumpUntil([&] { return finished; }));
    }

    std::optional<QString> infoOf(const QString& package, const QString& key)
    {
        auto store = Trovella::CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        return store->submit([&](Trovella::CatalogueStore& s) { return s.infoValue(key); }).get();
    }

    TemporaryFolder folder;
    QSettings settings;
    ScriptedAsker asker;
    ScriptedPicker picker;
    RecordingRevealer revealer;
    Trovella::FileBookmarkService bookmarks;
    Trovella::RecentCataloguesStore recents;
};
