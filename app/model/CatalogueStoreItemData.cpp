// Store operations on what users add to items (labels, ratings, annotations, terms), the digests
// and feature prints of the duplicate searches, place names, tombstones and the checkpoint.

#include "CatalogueStore.h"

#include "Branwick/PathForm.h"
#include "Branwick/Statement.h"

#include <QSet>

#include <algorithm>

namespace Trovella {

using Branwick::Date;
using Branwick::SQLiteDatabase;
using Branwick::SQLiteError;
using Branwick::Statement;
using Branwick::PathForm::nfc;

namespace {

// Inserts only for an item the catalogue still holds: a removed one is skipped instead of failing
// the foreign key and with it the whole transaction.
const QString whileItemExists = QStringLiteral(" WHERE EXISTS (SELECT 1 FROM items WHERE id = ?1)");

// Expects the caller to hold the transaction, as setAnnotations() and setAnnotationsAndTerms() do.
// Each entry stands for the item's whole row: REPLACE writes all nine columns, so nothing of an
// earlier row is merged in.
void writeAnnotations(Branwick::SQLiteDatabase& db, const std::map<ItemID, ItemAnnotations>& annotations)
{
    // setAnnotationsAndTerms() may come here with terms only; returning first avoids compiling two
    // statements for nothing.
    if (annotations.empty())
        return;
    auto upsert
        = db.prepare(QStringLiteral("INSERT OR REPLACE INTO item_annotations(\n"
                                    "    item_id, event, event_date, creator, copyright, location, city, country,\n"
                                    "    poster_time)\n"
                                    "    SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9")
            + whileItemExists);
    auto remove = db.prepare(QStringLiteral("DELETE FROM item_annotations WHERE item_id = ?1"));
    for (const auto& [id, value] : annotations) {
        // An empty value is stored as the absence of a row, so the item has no entry when the
        // annotations are read back.
        if (value.isEmpty()) {
            remove->reset();
            remove->bindInt64(id, 1);
            remove->step();
            continue;
        }
        // The reset has to come before the binds: SQLite refuses to bind to a statement that has
        // been stepped and not reset.
        upsert->reset();
        upsert->bindInt64(id, 1);
        upsert->bindText(value.event, 2);
        upsert->bindDate(value.eventDate, 3);
        upsert->bindText(value.creator, 4);
        upsert->bindText(value.copyright, 5);
        upsert->bindText(value.location, 6);
        upsert->bindText(value.city, 7);
        upsert->bindText(value.country, 8);
        upsert->bindDouble(value.posterTime, 9);
        upsert->step();
    }
}

// Replaces the values of one field for each given item and leaves the item's other fields alone.
// An item with an empty set only goes through the DELETE and so loses its values for that field.
// Like writeAnnotations(), it relies on the caller's transaction to keep the delete and the
// inserts together.
void writeTerms(Branwick::SQLiteDatabase& db, const QString& field, const std::map<ItemID, std::set<QString>>& terms)
{
    if (terms.empty())
        return;
    auto remove = db.prepare(QStringLiteral("DELETE FROM item_terms WHERE item_id = ?1 AND field = ?2"));
    // OR IGNORE skips a row that breaks a uniqueness rule, but it does not cover foreign keys, so
    // the EXISTS condition is still needed for removed items.
    auto insert = db.prepare(
        QStringLiteral("INSERT OR IGNORE INTO item_terms(item_id, field, value) SELECT ?1, ?2, ?3") + whileItemExists);
    for (const auto& [id, values] : terms) {
        remove->reset();
        remove->bindInt64(id, 1);
        remove->bindText(field, 2);
        remove->step();
        for (const QString& value : values) {
            insert->reset();
            insert->bindInt64(id, 1);
            insert->bindText(field, 2);
            insert->bindText(value, 3);
            insert->step();
        }
    }
}

} // namespace

// Bit n of a mask stands for label n, from 1 to 15. The mask is the complete new state of the
// item: its old rows are deleted first, so a mask of 0 clears its labels.
void CatalogueStore::setLabelMasks(const std::vector<std::pair<ItemID, std::uint16_t>>& masks)
{
    if (masks.empty())
        return;
    auto& db = database();
    auto remove = db.prepare(QStringLiteral("DELETE FROM item_labels WHERE item_id = ?1"));
    auto insert = db.prepare(QStringLiteral("INSERT INTO item_labels(item_id, label) SELECT ?1, ?2") + whileItemExists);
    // Deletes and inserts for the whole batch share one transaction, so no other connection reads
    // an item between losing its old labels and getting the new ones.
    db.transaction([&] {
        for (const auto& [id, mask] : masks) {
            remove->reset();
            remove->bindInt64(id, 1);
            remove->step();
            // Bit 0 is not looked at, as labels start at 1. The shift binds tighter than the &:
            // mask 10 (binary 1010) gives 5 & 1 = 1 for label 1, 2 & 1 = 0 for label 2 and 1 & 1 =
            // 1 for label 3, so labels 1 and 3 are inserted.
            for (int label = 1; label < 16; ++label) {
                if (!(mask >> label & 1u))
                    continue;
                insert->reset();
                insert->bindInt64(id, 1);
                insert->bindInt64(label, 2);
                insert->step();
            }
        }
    });
}

// Packs each set into a mask and leaves the writing to setLabelMasks(). The set {1, 3} becomes 2 |
// 8 = 10.
void CatalogueStore::setLabels(const std::map<ItemID, std::set<int>>& labels)
{
    std::vector<std::pair<ItemID, std::uint16_t>> masks;
    masks.reserve(labels.size());
    for (const auto& [id, set] : labels) {
        std::uint16_t mask = 0;
        for (int label : set) {
            // Labels outside 1 to 15 have no usable bit in the 16-bit mask and are dropped without
            // an error.
            if (label >= 1 && label < 16)
                mask |= std::uint16_t(1u << label);
        }
        // The pair is added even when the mask is 0: that is how an empty set reaches
        // setLabelMasks() and clears the item.
        masks.emplace_back(id, mask);
    }
    setLabelMasks(masks);
}

// Items without labels have no rows and so no entry in the map; loadItems() looks them up with
// find() for that reason.
std::map<ItemID, std::set<int>> CatalogueStore::loadLabels()
{
    auto statement = database().prepare(QStringLiteral("SELECT item_id, label FROM item_labels"));
    std::map<ItemID, std::set<int>> labels;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        const auto label = statement->columnInt64(1);
        if (id && label)
            labels[*id].insert(int(*label));
    }
    return labels;
}

// Each item's old row is deleted before a new one is inserted, so the plain INSERT does not meet
// the previous rating.
void CatalogueStore::setRatings(const ItemNumbers& ratings)
{
    if (ratings.empty())
        return;
    auto& db = database();
    auto remove = db.prepare(QStringLiteral("DELETE FROM item_ratings WHERE item_id = ?1"));
    auto insert
        = db.prepare(QStringLiteral("INSERT INTO item_ratings(item_id, rating) SELECT ?1, ?2") + whileItemExists);
    db.transaction([&] {
        for (const auto& [id, rating] : ratings) {
            remove->reset();
            remove->bindInt64(id, 1);
            remove->step();
            // A rating below 1 means unrated and is kept as no row at all. There is no upper limit
            // here; a larger number is stored as given.
            if (rating >= 1) {
                insert->reset();
                insert->bindInt64(id, 1);
                insert->bindInt64(rating, 2);
                insert->step();
            }
        }
    });
}

std::map<ItemID, int> CatalogueStore::loadRatings()
{
    auto statement = database().prepare(QStringLiteral("SELECT item_id, rating FROM item_ratings"));
    std::map<ItemID, int> ratings;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        const auto rating = statement->columnInt64(1);
        if (id && rating)
            ratings[*id] = int(*rating);
    }
    return ratings;
}

// The work is in writeAnnotations(), which setAnnotationsAndTerms() shares; this adds the
// transaction.
void CatalogueStore::setAnnotations(const std::map<ItemID, ItemAnnotations>& annotations)
{
    if (annotations.empty())
        return;
    auto& db = database();
    db.transaction([&] { writeAnnotations(db, annotations); });
}

// Changes the one column and keeps the row with its other annotations. Items without an annotation
// row match nothing and get none.
void CatalogueStore::clearPosterTimes(const std::vector<ItemID>& ids)
{
    if (ids.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("UPDATE item_annotations SET poster_time = NULL WHERE item_id = ?1"));
    db.transaction([&] {
        for (ItemID id : ids) {
            statement->reset();
            statement->bindInt64(id, 1);
            statement->step();
        }
    });
}

std::map<ItemID, ItemAnnotations> CatalogueStore::loadAnnotations()
{
    return readAnnotations(database());
}

// Takes the connection as an argument, so it can read through one other than database().
std::map<ItemID, ItemAnnotations> CatalogueStore::readAnnotations(SQLiteDatabase& db)
{
    // The column order matters: columns 1 to 8 fill the ItemAnnotations aggregate by position, so
    // a column added or moved here has to match the order of its members.
    auto statement
        = db.prepare(QStringLiteral("SELECT item_id, event, event_date, creator, copyright, location, city, country,\n"
                                    "    poster_time\n"
                                    "    FROM item_annotations ORDER BY item_id"));
    std::map<ItemID, ItemAnnotations> annotations;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        if (!id)
            continue;
        // In id order: each entry goes at the end without a search.
        annotations.insert_or_assign(annotations.end(), *id,
            ItemAnnotations { statement->columnText(1), statement->columnDate(2), statement->columnText(3),
                statement->columnText(4), statement->columnText(5), statement->columnText(6), statement->columnText(7),
                statement->columnDouble(8) });
    }
    return annotations;
}

void CatalogueStore::setTerms(const QString& field, const std::map<ItemID, std::set<QString>>& terms)
{
    if (terms.empty())
        return;
    auto& db = database();
    db.transaction([&] { writeTerms(db, field, terms); });
}

// Stores both kinds of data in one transaction, so they become visible together. It calls the two
// helpers directly because setAnnotations() and setTerms() each start a transaction of their own.
void CatalogueStore::setAnnotationsAndTerms(const std::map<ItemID, ItemAnnotations>& annotations,
    const std::vector<std::pair<QString, std::map<ItemID, std::set<QString>>>>& terms)
{
    // Also true for an empty list, and for a list that names fields but holds no items under them.
    // In those cases, with no annotations either, no transaction is started.
    const bool noTerms
        = std::all_of(terms.begin(), terms.end(), [](const auto& entry) { return entry.second.empty(); });
    if (annotations.empty() && noTerms)
        return;
    auto& db = database();
    db.transaction([&] {
        writeAnnotations(db, annotations);
        for (const auto& [field, sets] : terms)
            writeTerms(db, field, sets);
    });
}

std::map<ItemID, std::map<QString, std::set<QString>>> CatalogueStore::loadTerms()
{
    return readTerms(database());
}

// Builds item, then field, then values from the rows that forEachTerm() delivers. It depends on
// the rows arriving in id order.
std::map<ItemID, std::map<QString, std::set<QString>>> CatalogueStore::readTerms(SQLiteDatabase& db)
{
    std::map<ItemID, std::map<QString, std::set<QString>>> terms;
    // A keyword or a person is on thousands of items: each distinct text is held once and shared.
    QSet<QString> distinct;
    // Remembers the item of the previous row, with end() meaning that there is none yet. Inserting
    // into a std::map does not invalidate its iterators, so it stays usable as the map grows.
    auto item = terms.end();
    forEachTerm(db, [&](ItemID id, const QString& field, const QString& value) {
        // In id order: an item's rows follow each other, and a new item goes at the end.
        if (item == terms.end() || item->first != id)
            item = terms.try_emplace(terms.end(), id);
        // QSet::insert() returns the element already present when the text is known, and copying
        // that QString shares its buffer. The shared text outlives the local set, since QString
        // counts its references.
        item->second[*distinct.insert(field)].insert(*distinct.insert(value));
    });
    return terms;
}

// Hands over one row at a time without collecting them. Rows come in ascending item id, which
// readTerms() needs, while the order of fields and values within an item is not fixed. The strings
// passed to visit are references that end with the call, so a visitor that keeps them must copy.
void CatalogueStore::forEachTerm(
    SQLiteDatabase& db, const std::function<void(ItemID id, const QString& field, const QString& value)>& visit)
{
    auto statement = db.prepare(QStringLiteral("SELECT item_id, field, value FROM item_terms ORDER BY item_id"));
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        const auto field = statement->columnText(1);
        const auto value = statement->columnText(2);
        if (id && field && value)
            visit(*id, *field, *value);
    }
}

// Writes both digests for each update; setContentHashes() is the one that leaves pixel_hash as it
// was. An id that is no longer in the table matches no row and is passed over.
void CatalogueStore::setHashes(const std::vector<HashUpdate>& hashes)
{
    if (hashes.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("UPDATE items SET content_hash = ?1, pixel_hash = ?2 WHERE id = ?3"));
    db.transaction([&] {
        for (const HashUpdate& update : hashes) {
            statement->reset();
            statement->bindText(update.contentHash, 1);
            statement->bindText(update.pixelHash, 2);
            statement->bindInt64(update.itemID, 3);
            statement->step();
        }
    });
}

// An empty optional sets the digest to NULL. The item's feature print then drops out of
// loadFeaturePrints(), whose join finds no equal hash.
void CatalogueStore::setContentHashes(const std::vector<std::pair<ItemID, std::optional<QString>>>& hashes)
{
    if (hashes.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("UPDATE items SET content_hash = ?1 WHERE id = ?2"));
    db.transaction([&] {
        for (const auto& [id, hash] : hashes) {
            statement->reset();
            statement->bindText(hash, 1);
            statement->bindInt64(id, 2);
            statement->step();
        }
    });
}

// Each print is stored with the content hash it was made from. loadFeaturePrints() compares that
// hash with the item's present one, so the two have to be written in the same form.
void CatalogueStore::saveFeaturePrints(const std::vector<FeaturePrintRecord>& prints)
{
    if (prints.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO feature_prints(item_id, content_hash, print, element_count, element_type)\n"
        "    SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM items WHERE id = ?1)"));
    db.transaction([&] {
        for (const FeaturePrintRecord& print : prints) {
            statement->reset();
            statement->bindInt64(print.itemID, 1);
            statement->bindText(print.contentHash, 2);
            statement->bindBlob(print.data, 3);
            statement->bindInt64(print.elementCount, 4);
            statement->bindText(print.elementType, 5);
            statement->step();
        }
    });
}

// Gives the hash recorded with each print, whether or not the item still has that content, so a
// caller can compare it with the current hash.
std::map<ItemID, QString> CatalogueStore::loadPrintContentHashes()
{
    auto statement = database().prepare(QStringLiteral("SELECT item_id, content_hash FROM feature_prints"));
    std::map<ItemID, QString> hashes;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        auto hash = statement->columnText(1);
        if (id && hash)
            hashes.emplace(*id, std::move(*hash));
    }
    return hashes;
}

// Returns only prints that still fit their item. If a print was saved for hash A and the item now
// has hash B, the join drops it; the row itself stays in the table. A NULL hash on either side
// equals nothing and drops the print too.
std::vector<std::pair<ItemID, QByteArray>> CatalogueStore::loadFeaturePrints()
{
    auto statement = database().prepare(
        QStringLiteral("SELECT p.item_id, p.print FROM feature_prints p\n"
                       "    JOIN items i ON i.id = p.item_id AND i.content_hash = p.content_hash"));
    std::vector<std::pair<ItemID, QByteArray>> prints;
    while (statement->step()) {
        const auto id = statement->columnInt64(0);
        auto data = statement->columnBlob(1);
        if (id && data)
            prints.emplace_back(*id, std::move(*data));
    }
    return prints;
}

// Unlike loadFeaturePrints(), this does not compare the hash with the item's; the caller gets it
// in the record and can check it.
std::optional<FeaturePrintRecord> CatalogueStore::featurePrint(ItemID id)
{
    auto statement = database().prepare(QStringLiteral("SELECT content_hash, print, element_count, element_type\n"
                                                       "FROM feature_prints WHERE item_id = ?1"));
    statement->bindInt64(id, 1);
    if (!statement->step())
        return std::nullopt;
    auto hash = statement->columnText(0);
    auto data = statement->columnBlob(1);
    const auto count = statement->columnInt64(2);
    auto type = statement->columnText(3);
    // A row that lacks one of the four values counts as no print, so the returned record is
    // complete.
    if (!hash || !data || !count || !type)
        return std::nullopt;
    return FeaturePrintRecord { id, std::move(*hash), std::move(*data), *count, std::move(*type) };
}

std::map<QString, PlaceName> CatalogueStore::loadPlaceCells()
{
    auto statement = database().prepare(QStringLiteral("SELECT cell, country, city FROM place_cells"));
    std::map<QString, PlaceName> cells;
    while (statement->step()) {
        auto cell = statement->columnText(0);
        // A cell stored without country and city still gets an entry, which keeps it distinct from
        // a cell that was never saved.
        if (cell)
            cells[*cell] = PlaceName { statement->columnText(1), statement->columnText(2) };
    }
    return cells;
}

// Saving a cell again replaces the names and the time; an absent name replaces an earlier one and
// is not merged with it.
void CatalogueStore::savePlaceCell(
    const QString& cell, const std::optional<QString>& country, const std::optional<QString>& city)
{
    auto statement
        = database().prepare(QStringLiteral("INSERT OR REPLACE INTO place_cells(cell, country, city, resolved_at)\n"
                                            "VALUES(?1, ?2, ?3, ?4)"));
    statement->bindText(cell, 1);
    statement->bindText(country, 2);
    statement->bindText(city, 3);
    statement->bindDate(Date::now(), 4);
    statement->step();
}

// Paths are stored in NFC, so that "é" written as one character or as e plus a combining accent
// gives the same key. Adding a path again replaces its removal time.
void CatalogueStore::addRemovedFiles(const std::vector<QString>& paths)
{
    if (paths.empty())
        return;
    auto& db = database();
    auto statement
        = db.prepare(QStringLiteral("INSERT OR REPLACE INTO removed_files(path, removed_at) VALUES(?1, ?2)"));
    db.transaction([&] {
        for (const QString& path : paths) {
            statement->reset();
            statement->bindText(nfc(path), 1);
            statement->bindDate(Date::now(), 2);
            statement->step();
        }
    });
}

// The path has to go through the same nfc() as in addRemovedFiles(), or the comparison would miss
// a path spelled in decomposed form. A path that is not listed is ignored.
void CatalogueStore::forgetRemovedFiles(const std::vector<QString>& paths)
{
    if (paths.empty())
        return;
    auto& db = database();
    auto statement = db.prepare(QStringLiteral("DELETE FROM removed_files WHERE path = ?1"));
    db.transaction([&] {
        for (const QString& path : paths) {
            statement->reset();
            statement->bindText(nfc(path), 1);
            statement->step();
        }
    });
}

// The paths come back as stored, in NFC, so a caller has to normalise a path before looking it up
// in the set.
QSet<QString> CatalogueStore::loadRemovedPaths()
{
    auto statement = database().prepare(QStringLiteral("SELECT path FROM removed_files"));
    QSet<QString> paths;
    while (statement->step()) {
        if (auto path = statement->columnText(0))
            paths.insert(*path);
    }
    return paths;
}

// Moves the write-ahead log into the database file and cuts the log to zero length. It fails with
// an exception rather than returning a result.
void CatalogueStore::checkpoint()
{
    auto statement = database().prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!statement->step())
        throw SQLiteError(SQLiteError::storeFailure, QStringLiteral("no row returned"), QStringLiteral("checkpoint"));
    // SQLite reports a blocked checkpoint in the first column of the row, not as an error of the
    // step, so it has to be read here. The value is copied before the reset, after which the row
    // is gone.
    const bool busy = statement->columnBool(0);
    statement->reset();
    if (busy)
        throw SQLiteError(SQLiteError::storeFailure,
            QStringLiteral("checkpoint blocked by another connection's read transaction"),
            QStringLiteral("checkpoint"));
}

} // namespace Trovella
