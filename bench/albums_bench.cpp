// Albums at scale (see albums_bench.h).

#include "albums_bench.h"

#include "bench_support.h"
#include "open_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/MissingFlags.h"
#include "app/session/SmartAlbums.h"
#include "app/session/StoreWrites.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/GridTab.h"

#include "Branwick/QueryJSON.h"
#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"
#include "BranwickUI/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace Trovella::Bench {

namespace {

using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryOperator;
using Branwick::QueryValue;

constexpr int folderCount = 100;
constexpr int albumCount = 2000;
constexpr int smartEvery = 40; // 50 smart albums
constexpr std::size_t bigAlbumItems = 200000;

// The smart albums' rules in turn: rating, kind, name, label and membership of the first large album.
MediaQuery smartRule(int index, std::int64_t largeAlbum)
{
    auto rule = [](QueryField field, QueryOperator op, QueryValue value) {
        return MediaQuery(1,
            Branwick::QueryGroup(QUuid::createUuid(), true,
                { Branwick::QueryNode(Branwick::QueryRule(QUuid::createUuid(), field, op, std::move(value))) }));
    };
    switch (index % 5) {
    case 0:
        return rule(QueryField::Case::rating, QueryOperator::greaterOrEqual, QueryValue::number(1 + index / 5 % 5));
    case 1:
        return rule(QueryField::Case::kind, QueryOperator::is, QueryValue::kind(Branwick::MediaKind::video));
    case 2:
        return rule(
            QueryField::Case::name, QueryOperator::contains, QueryValue::string(QString::number(index / 5 % 97)));
    case 3:
        return rule(QueryField::Case::label, QueryOperator::is, QueryValue::number(1 + index / 5 % 9));
    default:
        return rule(QueryField::Case::albumID, QueryOperator::is, QueryValue::albumID(largeAlbum));
    }
}

// 100 folders, 2,000 albums (every 40th smart), the two large albums first, then an empty one to
// add to; 100 items in every other manual album.
void addAlbums(const QString& database)
{
    auto store = CatalogueStore::open(database);
    store
        ->submit([](CatalogueStore& s) {
            std::vector<ItemID> ids;
            auto select = s.database().prepare(QStringLiteral("SELECT id FROM items ORDER BY id"));
            while (select->step())
                ids.push_back(*select->columnInt64(0));
            std::vector<std::int64_t> folders;
            for (int f = 0; f < folderCount; ++f)
                folders.push_back(s.createFolder(QStringLiteral("Folder %1").arg(f), std::nullopt).id);
            std::int64_t firstAlbum = 0;
            for (int a = 0; a < albumCount; ++a) {
                const QString name = QStringLiteral("Album %1").arg(a);
                const bool smart = a % smartEvery == smartEvery - 1;
                const std::int64_t id = smart
                    ? s.createSmartAlbum(
                           name, QString::fromUtf8(*Branwick::QueryJSON::write(smartRule(a / smartEvery, firstAlbum))))
                          .id
                    : s.createAlbum(name).id;
                if (a == 0)
                    firstAlbum = id;
                if (a >= 3)
                    s.moveAlbumToFolder(id, folders[std::size_t(a) % folders.size()]);
                std::vector<ItemID> members;
                if (a < 2) {
                    for (std::size_t i = std::size_t(a); i < ids.size() && members.size() < bigAlbumItems; i += 5)
                        members.push_back(ids[i]);
                } else if (a > 2 && !smart) {
                    for (std::size_t i = 0; i < 100; ++i)
                        members.push_back(ids[(std::size_t(a) * 997 + i * 131) % ids.size()]);
                }
                s.addItemsToAlbum(members, id);
            }
            s.checkpoint();
        })
        .get();
}

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

void settle(CatalogueSession& session)
{
    while (session.storeWrites().pendingCount() > 0 || session.displayList().isRebuilding()
        || session.smartAlbums().isUpdating())
        pump();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The same, sleeping between events: the store, the display and the smart albums each end with work
// posted to this thread, which wakes the loop; a slow timer stands guard for anything else.
void settleSleeping(CatalogueSession& session)
{
    QTimer guard;
    guard.start(100);
    while (session.storeWrites().pendingCount() > 0 || session.displayList().isRebuilding()
        || session.smartAlbums().isUpdating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The longest turn of the event loop and the time until the session settled, around work.
struct Timed {
    double call = 0; // the work itself, on this thread
    double callCPU = 0; // the same in this thread's processor time, which other processes do not inflate
    double stall = 0; // the longest turn, the work's included
    double total = 0; // until the store, the display and the smart albums settled
};

Timed timeSettled(CatalogueSession& session, const std::function<void()>& work)
{
    settle(session);
    StallWatch watch;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { watch.tick(); });
    ticker.start();
    for (int i = 0; i < 5; ++i)
        pump();
    Timed timed;
    watch.tick();
    const auto start = Clock::now();
    const double cpuStart = threadMilliseconds();
    work();
    timed.call = millisecondsSince(start);
    timed.callCPU = threadMilliseconds() - cpuStart;
    while (session.storeWrites().pendingCount() > 0 || session.displayList().isRebuilding()
        || session.smartAlbums().isUpdating())
        pump();
    timed.total = millisecondsSince(start);
    for (int i = 0; i < 5; ++i)
        pump();
    ticker.stop();
    timed.stall = std::max(watch.longest(), timed.call);
    return timed;
}

void printTimed(const char* what, const Timed& timed)
{
    std::printf("%-34s stall %7.1f ms (the call %6.1f ms, %6.1f ms of processor time), settled after %7.1f ms%s\n",
        what, timed.stall, timed.call, timed.callCPU, timed.total, timed.stall > 16 ? "  [over the 16 ms goal]" : "");
}

std::vector<ItemID> displayedIDs(CatalogueSession& session)
{
    std::vector<ItemID> ids;
    for (Row row : session.displayList().rows())
        ids.push_back(session.library().ids()[row]);
    return ids;
}

// An in-memory tree of n albums in n/20 folders, for the outline's scaling.
void assignTree(AlbumTree& tree, int n)
{
    std::vector<Album> albums;
    std::vector<AlbumFolder> folders;
    std::vector<SidebarEntryID> top;
    std::map<std::int64_t, std::vector<SidebarEntryID>> order;
    const int folderTotal = std::max(1, n / 20);
    for (int f = 0; f < folderTotal; ++f) {
        folders.push_back(AlbumFolder { 1000000 + f, QStringLiteral("Folder %1").arg(f), false, std::nullopt });
        top.push_back(SidebarEntryID::folder(1000000 + f));
    }
    for (int a = 0; a < n; ++a) {
        Album album;
        album.id = a + 1;
        album.name = QStringLiteral("Album %1").arg(a);
        album.count = a;
        album.folderID = 1000000 + a % folderTotal;
        order[*album.folderID].push_back(SidebarEntryID::album(album.id));
        albums.push_back(album);
    }
    tree.assignAlbums(std::move(albums));
    tree.assignFolders(std::move(folders), std::move(top), std::move(order));
}

} // namespace

int runAlbums(const QString& keepDir, long count, int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The window's own style: its scroll bars are part of what a switch repaints.
    application.setStyle(new BranwickUI::AppStyle);
    std::optional<QTemporaryDir> temporary;
    const QString folder = benchmarkFolder(keepDir, temporary);
    const QString package = QDir(folder).absoluteFilePath(QStringLiteral("Albums.trovella"));
    const QString database = package + QStringLiteral("/catalog.sqlite");
    if (!QFileInfo::exists(database)) {
        std::printf("writing %ld items with %d albums…\n", count, albumCount);
        std::fflush(stdout);
        runMakeCatalogue(package, count);
        addAlbums(database);
    }
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

    CatalogueSession session(SessionServices {});
    const double openMs = openForBenchmark(session, package);
    GridTab grid(session);
    grid.resize(1200, 800);
    grid.show();
    AlbumsOutlineView outline(session);
    outline.resize(280, 600);
    outline.show();
    settle(session);
    std::printf("open: %.0f ms; %zu items, %zu albums, %zu folders\n", openMs, session.itemCount(),
        session.albums().size(), session.folders().size());

    AlbumTree& tree = session.albumTree();
    // By name: the generated catalogue holds albums of its own before these.
    auto albumNamed = [&](const QString& name) {
        for (const Album& album : tree.albums()) {
            if (!album.isSmart() && album.name == name)
                return album.id;
        }
        throw std::runtime_error("the catalogue has no album " + name.toStdString());
    };
    const std::int64_t bigA = albumNamed(QStringLiteral("Album 0"));
    const std::int64_t bigB = albumNamed(QStringLiteral("Album 1"));
    const std::int64_t target = albumNamed(QStringLiteral("Album 2"));

    // --- Adding 100,000 selected items ---
    ItemIDSet chosen;
    const ItemLibrary& library = session.library();
    // Shown items only: hidden ones are not in the library's display, so they cannot be selected.
    for (Row row = 3; row < library.rowCount() && chosen.size() < 100000; row += 7) {
        if ((library.flags()[row] & ItemFlag::hidden) == 0)
            chosen.insert(library.ids()[row]);
    }
    // A kept catalogue starts from an empty target again.
    AlbumMembership& membership = session.albumMembershipEdits();
    if (const auto left = tree.albumMembership().find(target);
        left != tree.albumMembership().end() && !left->second.empty())
        membership.removeItemsFromAlbum(ItemIDSet(left->second.begin(), left->second.end()), target);
    // Chosen in the library, as the item menus' "Add to Album" takes them.
    session.setSelection(chosen);
    settle(session);
    if (session.selection().size() != chosen.size())
        throw std::runtime_error("the library does not show every chosen item");
    const Timed add = timeSettled(session, [&] { membership.addItemsToAlbum(session.selection(), target); });
    if (tree.albumMembership().at(target).size() != chosen.size())
        throw std::runtime_error("the album did not take every item");
    // Taken out with the album shown and all of it selected, as "Remove from" does.
    session.albumNavigation().selectAlbum(target);
    settle(session);
    session.setSelection(chosen);
    if (session.displayList().size() != chosen.size())
        throw std::runtime_error("the album does not show its members");
    const Timed remove = timeSettled(session, [&] { membership.removeItemsFromAlbum(session.selection(), target); });
    session.albumNavigation().selectAlbum(std::nullopt);
    settle(session);
    session.setSelection(chosen);
    const Timed again = timeSettled(session, [&] { membership.addItemsToAlbum(session.selection(), target); });
    const std::set<ItemID> stored
        = session.store()->submit([&](CatalogueStore& s) { return s.albumItemIDs(target); }).get();
    if (stored != chosen)
        throw std::runtime_error("the store differs from the album's members");
    std::printf("\nadding %zu selected items to an album:\n", chosen.size());
    printTimed("  add", add);
    printTimed("  take them out (the reverse edit)", remove);
    printTimed("  put them back", again);

    // --- Switching between two albums of 200,000 items ---
    auto paintGrid = [&] { grid.viewport()->repaint(); };
    // Pairs taken in turn, so a busy moment of the machine weighs on both sides of one ratio, and the
    // median of the ratios.
    constexpr int switchPairs = 25;
    std::vector<double> switches;
    std::vector<double> switchProcessor;
    std::vector<double> rebuilds;
    std::vector<double> ratios;
    for (int run = 0; run < switchPairs; ++run) {
        session.albumNavigation().selectAlbum(bigA);
        settle(session);
        paintGrid();
        auto start = Clock::now();
        const double processorStart = threadMilliseconds();
        session.albumNavigation().selectAlbum(bigB);
        // Waiting without spinning, so that the main thread's processor time is the switch's own.
        while (session.displayList().isRebuilding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paintGrid();
        switches.push_back(millisecondsSince(start));
        switchProcessor.push_back(threadMilliseconds() - processorStart);
        const std::vector<ItemID> switched = displayedIDs(session);
        settle(session);
        start = Clock::now();
        session.displayList().rebuild();
        while (session.displayList().isRebuilding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        paintGrid();
        rebuilds.push_back(millisecondsSince(start));
        ratios.push_back(switches.back() / rebuilds.back());
        // Hidden members are not shown: the album shows fewer than it holds.
        if (displayedIDs(session) != switched || switched.empty())
            throw std::runtime_error("the switch and the rebuild show different items");
    }
    std::printf("\nswitching between two albums of %zu items, to the painted grid (medians of %d pairs):\n",
        bigAlbumItems, switchPairs);
    std::printf("  switch %.2f ms, rebuild of the same rows %.2f ms, ratio %.2f (goal ≤ 1.2; best of each %.2f)\n",
        median(switches), median(rebuilds), median(ratios),
        *std::min_element(switches.begin(), switches.end()) / *std::min_element(rebuilds.begin(), rebuilds.end()));
    std::printf("  switch, main thread processor time: median %.2f ms, worst %.2f ms (goal under 8 ms)\n",
        median(switchProcessor), percentile(switchProcessor, 1.0));

    // --- The outline after a rename ---
    std::printf("\nthe outline after a rename, to the painted outline (best of 5):\n");
    auto timeRename = [&](AlbumTree& albums, AlbumsOutlineView& view) {
        outline.expandAll();
        double best = 1e300;
        const std::int64_t id = albums.albums().at(albums.albums().size() / 2).id;
        for (int run = 0; run < 5; ++run) {
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            albums.setAlbumName(id, QStringLiteral("Renamed %1").arg(run));
            view.viewport()->repaint();
            best = std::min(best, millisecondsSince(start));
        }
        return best;
    };
    std::printf("  in the catalogue (%zu albums): %.2f ms\n", tree.albums().size(), timeRename(tree, outline));
    for (int n : { 1000, 2000, 4000, 8000 }) {
        CatalogueSession scratch(SessionServices {});
        assignTree(scratch.albumTree(), n);
        AlbumsOutlineView view(scratch);
        view.resize(280, 600);
        view.show();
        view.expandAll();
        QCoreApplication::processEvents();
        const double ms = timeRename(scratch.albumTree(), view);
        std::printf("  %5d albums: %6.2f ms, %5.2f µs per album\n", n, ms, ms * 1000.0 / n);
    }

    // --- Smart albums after 50,000 items changed ---
    session.albumNavigation().selectAlbum(std::nullopt);
    settle(session);
    // The opening's look at the files of a million items runs on for a while and turns missing flags
    // over a slice per turn of the loop: the edits are timed after it, so that their time is their own.
    {
        QTimer guard;
        guard.start(100);
        while (session.missingFlags().isChecking())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    settle(session);
    // The user's edit: 50,000 selected items given one rating, as the rating keys and menu give it.
    std::vector<Row> rows;
    ItemSelection edited = session.emptySelection();
    for (Row row = 0; row < library.rowCount() && rows.size() < 50000; row += 20) {
        if (!library.isLive(row))
            continue;
        rows.push_back(row);
        edited.insertRow(row);
    }
    SmartAlbums& smart = session.smartAlbums();
    const Timed incremental = timeSettled(session, [&] { session.labelEdits().setRating(3, edited); });
    for (const Album& album : tree.albums()) {
        if (!album.isSmart())
            continue;
        const ItemSelection* members = smart.members(album.id);
        if (!members || !(*members == smart.evaluate(album)))
            throw std::runtime_error("a smart album's set differs from a fresh evaluation");
    }
    // The same edit again, each time the other of two ratings, timed in the main thread's processor
    // time from the call until the store, the display and the smart albums are current and the
    // grid is painted. The waits sleep, so that the time is the edit's own.
    std::vector<double> editProcessor;
    const auto editsBegan = Clock::now();
    for (int run = 0; run < 10; ++run) {
        settle(session);
        paintGrid();
        const double processorStart = threadMilliseconds();
        session.labelEdits().setRating(run % 2 == 0 ? 4 : 3, edited);
        settleSleeping(session);
        // The repaints the edit asked for come within a frame; a repaint forced here would paint
        // the grid a second time.
        bool framePassed = false;
        QTimer::singleShot(40, [&] { framePassed = true; });
        while (!framePassed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        editProcessor.push_back(threadMilliseconds() - processorStart);
    }
    const auto editsEnded = Clock::now();
    // The smart albums' own share of the edit: the same rows re-tested, on their own.
    const Timed ownShare = timeSettled(session, [&] { smart.updateSmartMembership(rows); });
    const Timed full = timeSettled(session, [&] { smart.updateSmartMembership(); });
    std::printf("\nthe smart albums after %zu items changed their rating:\n", rows.size());
    printTimed("  the rating edit (library, display, sets)", incremental);
    printTimed("  the smart albums' share alone", ownShare);
    printTimed("  every smart album afresh", full);
    std::printf("  the rating edit to the painted grid, main thread processor time over %zu runs: median %.2f ms, "
                "worst %.2f ms (goal under 8 ms); from %.3f s to %.3f s on the monotonic clock\n",
        editProcessor.size(), median(editProcessor), percentile(editProcessor, 1.0),
        std::chrono::duration<double>(editsBegan.time_since_epoch()).count(),
        std::chrono::duration<double>(editsEnded.time_since_epoch()).count());
    std::printf("  each run:");
    for (double ms : editProcessor)
        std::printf(" %.2f", ms);
    std::printf(" ms\n");
    std::printf("  sets current %.1f ms after their share began, against %.1f ms afresh: %.1fx less\n", ownShare.total,
        full.total, full.total / std::max(0.001, ownShare.total));
    return 0;
}

} // namespace Trovella::Bench
