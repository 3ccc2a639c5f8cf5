#pragma once

// Shared pieces of the widget tests: scripted seams, an application delegate over them, real
// scratch catalogues with items, and waiting on the event loop.

#include "ScriptedAsker.h"
#include "TemporaryFolder.h"

#include "app/model/CatalogueStore.h"
#include "app/session/Asker.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/FileBookmarkService.h"
#include "app/session/RecentCataloguesStore.h"
#include "app/ui/AppDelegate.h"
#include "app/ui/CatalogueWindow.h"

#include "Branwick/PendingItem.h"
#include "QStringPrinting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

// Readable QString values in failure messages (gtest finds it by argument-dependent lookup).
namespace UiTest {

class ScriptedPicker : public Trovella::CataloguePicker {
public:
    std::optional<QString> chooseCatalogueToOpen() override { return openChoice; }
    std::optional<QString> chooseSaveLocation(const QString&, const QString&) override
    {
        ++saveRequests;
        return saveChoice;
    }

    std::optional<QString> openChoice;
    std::optional<QString> saveChoice;
    int saveRequests = 0;
};

// Runs the event loop until done() holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 30000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    while (!done()) {
        if (elapsed.elapsed() > milliseconds)
            return false;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop until a timer of the given interval, started now, has fired: every timer
// started before it with no longer an interval (a debounce, a hover delay) has had its turn, so
// whatever it would do has been done. For proving that something did not happen.
inline void waitPastTimersOf(int milliseconds)
{
    bool fired = false;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, [&] { fired = true; });
    waitUntil([&] { return fired; }, milliseconds + 10000);
    QCoreApplication::processEvents();
}

// Runs the events posted until now, and the ones they post in turn, until a marker posted behind
// them runs: a queued reaction (a focus change, a late answer handed back) has landed by then.
inline void waitPastQueuedEvents()
{
    for (int round = 0; round < 3; ++round) {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        waitUntil([&] { return ran; });
    }
}

// Until stopped, answers every message box that comes up with its first button and keeps the last
// one's text: for a dialog that refuses a choice with a modal message of its own.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->buttons().first()->click();
            }
        });
        m_poll.start(5);
    }

    // Stops answering; the text of the last message box, empty when none came up.
    QString stop()
    {
        m_poll.stop();
        return told;
    }

private:
    QString told;
    QTimer m_poll;
};

// A delegate over scripted seams and preferences in a temporary file. Leaves no pending open
// paths behind, since they are process-wide.
class DelegateTest : public testing::Test {
protected:
    // The sessions' shows run on slideshowClock (none: the system's); it must outlive every show.
    explicit DelegateTest(Branwick::SlideshowClock* slideshowClock = nullptr)
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
        , recents(&settings, &bookmarks)
    {
        Trovella::SessionServices services;
        services.asker = &asker;
        services.picker = &picker;
        services.bookmarks = &bookmarks;
        services.preferences = &settings;
        services.recents = &recents;
        services.slideshowClock = slideshowClock;
        delegate = std::make_unique<Trovella::AppDelegate>(services);
    }

    ~DelegateTest() override
    {
        // Windows hold on to the delegate; a test that left one open must not outlive it.
        // Collected first: deleting a window deletes its menus, which are top-level widgets too.
        QList<QPointer<Trovella::CatalogueWindow>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<Trovella::CatalogueWindow*>(widget))
                windows.append(window);
        }
        for (const QPointer<Trovella::CatalogueWindow>& window : windows)
            delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Trovella::CatalogueSession::pendingOpenPaths().clear();
    }

    // A catalogue document on disk, holding an empty catalogue.
    QString makeCatalogue(const QString& name)
    {
        const QString package = folder.file(name);
        Trovella::CatalogueStore::open(package + QStringLiteral("/catalog.sqlite"));
        return package;
    }

    // Gives the session a scratch catalogue holding count items and waits until it shows them.
    void giveItems(Trovella::CatalogueSession& session, int count)
    {
        const auto store = session.ensureStore();
        const QString source = folder.makeFolder(QStringLiteral("Photos"));
        store
            ->submit([&](Trovella::CatalogueStore& s) {
                std::vector<Branwick::PendingItem> items;
                for (int i = 0; i < count; ++i) {
                    Branwick::PendingItem item;
                    item.name = QStringLiteral("IMG_%1.jpg").arg(i);
                    item.relativePath = item.name;
                    item.contentTypeIdentifier = QStringLiteral("public.jpeg");
                    item.fileSize = 1000;
                    items.push_back(item);
                }
                s.upsertItems(items, s.addRoot(source, std::nullopt).id);
            })
            .get();
        bool reloaded = false;
        session.reloadFromStore([&](std::exception_ptr) { reloaded = true; });
        ASSERT_TRUE(waitUntil([&] { return reloaded; }));
        ASSERT_EQ(session.itemCount(), std::size_t(count));
    }

    TemporaryFolder folder;
    QSettings settings;
    ScriptedAsker asker;
    ScriptedPicker picker;
    Trovella::FileBookmarkService bookmarks;
    Trovella::RecentCataloguesStore recents;
    std::unique_ptr<Trovella::AppDelegate> delegate;
};

} // namespace UiTest
