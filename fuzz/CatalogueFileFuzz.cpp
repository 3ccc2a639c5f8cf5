// Opens arbitrary bytes as a catalogue: the input becomes "catalog.sqlite" of a package, which the
// store opens (and migrates) and from which it reads what opening a window reads: items, sources,
// albums, folders, per-item data and the info settings. A damaged catalogue must give SQLiteError
// or odd values, never a crash or undefined behaviour.
//
// SQLite itself is not instrumented, so random bytes would rarely get past its header. A custom
// mutator now and then hands over a well-formed catalogue whose rows carry values taken from the
// input (absurd dates, ids, sizes, JSON texts), which raw mutation then damages further.

#include "app/model/CatalogueStore.h"
#include "app/model/LabelDefinition.h"

#include "Branwick/SQLiteDatabase.h"
#include "Branwick/SQLiteError.h"
#include "Branwick/Statement.h"

#include "FuzzMutation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace Trovella;
using Branwick::SQLiteError;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/catalogue-fuzz-XXXXXX"));
    return folder;
}

// An empty package folder holding only the given database bytes (no leftover log from a run before).
QString writePackage(const QString& name, const QByteArray& bytes)
{
    const QString package = scratch().filePath(name);
    QDir(package).removeRecursively();
    QDir().mkpath(package);
    const QString path = package + QStringLiteral("/catalog.sqlite");
    if (!bytes.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    return path;
}

template <class Work> void attempt(CatalogueStore& store, Work&& work)
{
    try {
        store.submit(std::forward<Work>(work)).get();
    } catch (const SQLiteError&) {
        // A damaged catalogue is allowed to fail; only crashes count.
    }
}

// Takes values off the input for the rows of a generated catalogue.
class Values {
public:
    Values(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::int64_t integer()
    {
        std::int64_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    double number()
    {
        double value = 0;
        take(&value, sizeof value);
        return value;
    }
    QString text()
    {
        std::uint8_t length = 0;
        take(&length, 1);
        const size_t count = std::min<size_t>(length, m_size - m_offset);
        const QString result = QString::fromUtf8(reinterpret_cast<const char*>(m_data + m_offset), qsizetype(count));
        m_offset += count;
        return result;
    }

private:
    void take(void* out, size_t count)
    {
        const size_t available = std::min(count, m_size - m_offset);
        std::memcpy(out, m_data + m_offset, available);
        m_offset += available;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

QByteArray wellFormed(const uint8_t* data, size_t size)
{
    Values values(data, size);
    const QString path = writePackage(QStringLiteral("Seed.trovella"), {});
    try {
        auto store = CatalogueStore::open(path);
        store
            ->submit([&](CatalogueStore& s) {
                auto& db = s.database();
                const auto root = s.addRoot(scratch().filePath(QStringLiteral("Photos")), std::nullopt);
                std::vector<Branwick::PendingItem> items(3);
                for (size_t i = 0; i < items.size(); ++i) {
                    items[i].relativePath = QStringLiteral("%1/%2").arg(values.text()).arg(i);
                    items[i].name = values.text() + QString::number(i);
                    items[i].fileSize = values.integer();
                    items[i].captureDate = Branwick::Date { values.number() };
                    items[i].tags = { { values.text(), int(values.integer() % 8) } };
                }
                const auto stored = s.upsertItems(items, root.id);
                auto raw = db.prepare(QStringLiteral(
                    "UPDATE items SET kind = ?1, rotation = ?2, capture_offset = ?3, duration = ?4 WHERE id = ?5"));
                for (const MediaItem& item : stored) {
                    raw->reset();
                    raw->bindInt64(values.integer(), 1);
                    raw->bindInt64(values.integer(), 2);
                    raw->bindInt64(values.integer(), 3);
                    raw->bindDouble(values.number(), 4);
                    raw->bindInt64(item.id, 5);
                    raw->step();
                }
                auto criteria = db.prepare(QStringLiteral("UPDATE roots SET criteria = ?1, added_at = ?2"));
                criteria->bindText(values.text(), 1);
                criteria->bindDouble(values.number(), 2);
                criteria->step();
                const auto album = s.createSmartAlbum(values.text(), values.text());
                auto albumColumns = db.prepare(QStringLiteral(
                    "UPDATE albums SET manual_source = ?1, sort_field = ?2, sort_ascending = ?3 WHERE id = ?4"));
                albumColumns->bindText(values.text(), 1);
                albumColumns->bindText(values.text(), 2);
                albumColumns->bindInt64(values.integer(), 3);
                albumColumns->bindInt64(album.id, 4);
                albumColumns->step();
                s.addItemsToAlbum({ stored.front().id }, s.createAlbum(values.text()).id);
                s.createFolder(values.text(), std::nullopt);
                s.setInfo(QStringLiteral("labelDefinitions"), values.text());
                s.setInfo(QStringLiteral("thumb_max_px"), values.text());
                s.setLabels({ { stored.front().id, { int(values.integer() % 12) } } });
                s.setRatings({ { stored.front().id, int(values.integer() % 8) } });
            })
            .get();
        store
            ->submit([](CatalogueStore& s) {
                // One self-contained file in small pages, so that it fits the fuzzer's inputs.
                s.database().execute(QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM;"));
            })
            .get();
    } catch (const SQLiteError&) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A generated catalogue takes some tens of KiB; libFuzzer's default cap is 4 KiB.
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char maxLength[] = "-max_len=131072";
    arguments.insert(arguments.begin() + 1, maxLength);
    arguments.push_back(nullptr);
    *argc = int(arguments.size() - 1);
    *argv = arguments.data();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 8 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return handOver(wellFormed(data, size), data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writePackage(
        QStringLiteral("Input.trovella"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::unique_ptr<CatalogueStore> store;
    try {
        store = CatalogueStore::open(path);
    } catch (const SQLiteError&) {
        return 0;
    }
    attempt(*store, [](CatalogueStore& s) { s.loadItems(); });
    attempt(*store, [](CatalogueStore& s) { s.loadRoots(); });
    attempt(*store, [](CatalogueStore& s) { s.loadAlbums(); });
    attempt(*store, [](CatalogueStore& s) { s.loadFolders(); });
    attempt(*store, [](CatalogueStore& s) { s.loadManualOrder(); });
    attempt(*store, [](CatalogueStore& s) { s.loadAnnotations(); });
    attempt(*store, [](CatalogueStore& s) { s.loadTerms(); });
    attempt(*store, [](CatalogueStore& s) { s.loadRemovedPaths(); });
    attempt(*store, [](CatalogueStore& s) { s.thumbMaxPx(); });
    attempt(*store, [](CatalogueStore& s) {
        const auto info = s.infoValues({ QStringLiteral("locked"), QStringLiteral("comments"),
            QStringLiteral("sortField"), QStringLiteral("sortAscending"), QStringLiteral("manualSortActive"),
            QStringLiteral("labelDefinitions"), QStringLiteral("thumb_tier") });
        if (auto found = info.find(QStringLiteral("labelDefinitions")); found != info.end())
            LabelDefinition::decodeList(found->second);
    });
    return 0;
}
