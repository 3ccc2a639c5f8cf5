/*
 * Checks the value types of the model without opening a catalogue: how they compare and hash, and
 * how they are turned into stored text or JSON and read back. Most of the coding tests make a
 * round trip first and then feed in damaged input, where the expected answer is no value or an
 * empty list rather than a partly filled or wrapped one. The recurring rule is that an absent
 * field, an empty one and a zero are different values, and that a hash must agree with equality.
 * The tests share no fixture and do not depend on each other's order.
 */
#include "app/model/AlbumIDsTransfer.h"
#include "app/model/AnnotationTemplate.h"
#include "app/model/ImportCriteria.h"
#include "app/model/ImportRoot.h"
#include "app/model/LabelDefinition.h"
#include "app/model/ManualOrderSource.h"
#include "app/model/MediaItem.h"
#include "app/model/SidebarEntry.h"
#include "app/model/WatchInterval.h"

#include "Branwick/MediaFormat.h"

#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>

using namespace Trovella;
using Branwick::MediaKind;

// A positive number of seconds goes to the closest real interval. Never is kept for zero and
// below: 1 lies closer to 0 than to 60, yet it must read as a minute, so that a stored wish to
// watch is not lost.
TEST(WatchInterval, MapsStoredSecondsToTheNearestCase)
{
    // The tie is at 180, which is 120 away from both 60 and 300. One second more, 181, is 121 from
    // 60 and 119 from 300 and so moves up. Values past the longest interval, such as 3600, stay at
    // five minutes.
    const std::pair<std::int64_t, WatchInterval> cases[] = {
        { 0, WatchInterval::never },
        { 60, WatchInterval::everyMinute },
        { 300, WatchInterval::everyFiveMinutes },
        { -5, WatchInterval::never },
        { 1, WatchInterval::everyMinute },
        { 30, WatchInterval::everyMinute },
        { 180, WatchInterval::everyMinute }, // a tie goes to the shorter interval
        { 181, WatchInterval::everyFiveMinutes },
        { 3600, WatchInterval::everyFiveMinutes },
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(watchIntervalFromSeconds(seconds), expected) << seconds;
    // The raw lookup accepts exact case values only, whereas the lookup by seconds rounds: 120 is
    // 60 away from a minute and 180 away from five.
    EXPECT_EQ(watchIntervalFromRaw(120), std::nullopt);
    EXPECT_EQ(watchIntervalFromSeconds(120), WatchInterval::everyMinute);
}

TEST(MediaItem, EqualityCoversEveryField)
{
    MediaItem a;
    a.id = 4;
    a.labels = { 2, 5 };
    a.tags = { { QStringLiteral("A"), 0 }, { QStringLiteral("B"), 2 } };
    MediaItem b = a;
    // The order in which labels are given does not count, so the hash must not depend on it
    // either. Equal items with different hashes would be lost in a QSet or QHash.
    b.labels = { 5, 2 };
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // One differing field must be enough to break equality. The hash is expected to take in the
    // rating too.
    b.rating = 3;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));

    // Tags, unlike labels, are compared in order: the same two tags swapped make a different item.
    MediaItem reordered = a;
    std::swap(reordered.tags[0], reordered.tags[1]);
    EXPECT_NE(a, reordered);

    ImportRoot root;
    ImportRoot other = root;
    // A root that differs in its bookmark alone is another value, so a renewed bookmark is noticed
    // as a change.
    other.bookmark = QByteArray("x");
    EXPECT_NE(root, other);
}

TEST(ImportCriteria, WritesKeysInFieldOrderAndLeavesAbsentOut)
{
    ImportCriteria criteria;
    criteria.kinds = std::set<MediaKind> { MediaKind::image };
    criteria.minFileSize = 1048576;
    criteria.includeSubfolders = false;
    // Kinds are written as their raw numbers, image being 0. The fields that were never set leave
    // no key at all, not a null.
    EXPECT_EQ(criteria.toJSON(), QStringLiteral(R"({"kinds":[0],"minFileSize":1048576,"includeSubfolders":false})"));

    ImportCriteria full;
    full.nameContains = QStringLiteral("IMG");
    // An empty set and a zero size are values that are present, so they appear as [] and 0. An
    // empty set of kinds allows nothing, while an absent one does not restrict.
    full.kinds = std::set<MediaKind> {};
    full.minFileSize = 0;
    // The half second is exact in binary, so the date can be compared for equality after the trip
    // through text. includeSubfolders is written although it still has its default of true.
    full.modifiedAfter = Branwick::Date::fromSecondsSinceReferenceDate(700000000.5);
    EXPECT_EQ(full.toJSON(),
        QStringLiteral(R"({"nameContains":"IMG","kinds":[],"minFileSize":0,"modifiedAfter":700000000.5,"includeSubfolders":true})"));
    EXPECT_EQ(ImportCriteria::fromJSON(full.toJSON()), full);
}

TEST(ImportCriteria, ReadsStoredText)
{
    // The text is optional because a catalogue column may be NULL. Only whether it can be read is
    // checked here; the values are covered by the round trip above and the summaries below.
    struct Case {
        std::optional<QString> text;
        bool readsAsCriteria;
    };
    // A single bad field refuses the whole text, while unknown keys and a null nameContains are
    // passed over. Whole numbers written as floats are accepted, 1.5 is not. Sizes may go up to
    // 9223372036854775807, the largest 64-bit signed value. The kind 18446744073709551617 is 2^64
    // + 1: cut to 64 bits it would become 1, a valid kind, so it has to be refused before any
    // narrowing.
    const Case cases[] = {
        { std::nullopt, false },
        { QString(), false },
        { QStringLiteral("{}"), false },
        { QStringLiteral(R"({"kinds":[0]})"), false }, // includeSubfolders is required
        { QStringLiteral(R"({"nameContains":"","includeSubfolders":true})"), false }, // unrestricted
        { QStringLiteral(R"({"kinds":[3],"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"minFileSize":"big","includeSubfolders":true})"), false },
        { QStringLiteral(R"({"includeSubfolders":null})"), false },
        { QStringLiteral(R"([true])"), false },
        { QStringLiteral(R"({"includeSubfolders":false})"), true },
        { QStringLiteral(R"({"kinds":[],"includeSubfolders":true})"), true },
        { QStringLiteral(R"({"extra":1,"nameContains":null,"includeSubfolders":false})"), true },
        // Numbers from a damaged or hostile catalogue that no real size, kind or date has.
        { QStringLiteral(R"({"minFileSize":1048576.0,"includeSubfolders":true})"), true },
        { QStringLiteral(R"({"minFileSize":1e300,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"minFileSize":-1e300,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"minFileSize":18446744073709551615,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"minFileSize":9223372036854775807,"includeSubfolders":true})"), true },
        { QStringLiteral(R"({"minFileSize":-1,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"minFileSize":1.5,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"kinds":[1.0],"includeSubfolders":true})"), true },
        { QStringLiteral(R"({"kinds":[1e300],"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"kinds":[18446744073709551617],"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"modifiedAfter":-1e300,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"modifiedAfter":1e300,"includeSubfolders":true})"), false },
        { QStringLiteral(R"({"modifiedAfter":8e9,"includeSubfolders":true})"), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportCriteria::fromJSON(c.text).has_value(), c.readsAsCriteria) << c.text.value_or("NULL").toStdString();
}

TEST(ImportCriteria, Summary)
{
    // The result of fromJSON is dereferenced unchecked, so texts given to this helper must decode
    // to criteria. Unrestricted ones do not, which is why the last check builds its object
    // directly.
    auto summary = [](const char* json) { return ImportCriteria::fromJSON(QString::fromUtf8(json))->summary(); };
    EXPECT_EQ(summary(R"({"includeSubfolders":false})"), QStringLiteral("this folder only"));
    EXPECT_EQ(summary(R"({"kinds":[],"includeSubfolders":true})"), QStringLiteral("no kinds (imports nothing)"));
    // The stored order 2, 0 does not show: the kinds sit in a std::set and come out in the order
    // of their raw values, image before audio.
    EXPECT_EQ(summary(R"({"kinds":[2,0],"includeSubfolders":true})"), QStringLiteral("Image/Audio only"));
    // The parts follow a fixed order of kinds, name and folder, joined by a middle dot. The folder
    // part appears only when subfolders are left out.
    EXPECT_EQ(summary(R"({"nameContains":"IMG","kinds":[1],"includeSubfolders":false})"),
        QStringLiteral("Video only \u00B7 name contains \u201CIMG\u201D \u00B7 this folder only"));
    // A single space is a restriction like any other text. Only an empty name counts as none, so
    // the name is not trimmed.
    EXPECT_EQ(summary(R"({"nameContains":" ","includeSubfolders":true})"), QStringLiteral("name contains \u201C \u201D"));
    // A minimum of 0 is still named because the field is present. The size is worded as in the
    // FileSizeText test, with zero as "Zero KB".
    EXPECT_EQ(summary(R"({"minFileSize":0,"includeSubfolders":true})"), QStringLiteral("\u2265 Zero KB"));
    EXPECT_EQ(ImportCriteria().summary(), std::nullopt);
}

TEST(ImportCriteria, EqualityAndHashing)
{
    ImportCriteria absent;
    ImportCriteria empty;
    // The optional now holds a value, although the string in it is null. Both objects let
    // everything through, yet they are not equal, since equality also tells a present field from
    // an absent one.
    empty.nameContains = QString();
    EXPECT_TRUE(absent.isUnrestricted());
    EXPECT_TRUE(empty.isUnrestricted());
    EXPECT_NE(absent, empty);

    // Both strings show the same accented letter, once as one code point and once as e with a
    // combining accent. QString's own == compares code units and would call them different, so
    // equality and hash both have to work on a normalised form.
    ImportCriteria composed, decomposed;
    composed.nameContains = QStringLiteral("caf\u00E9");
    decomposed.nameContains = QStringLiteral("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));

    // The kinds are inserted in opposite order. The hash must depend on the members alone.
    ImportCriteria kindsA, kindsB;
    kindsA.kinds = std::set<MediaKind> { MediaKind::audio, MediaKind::image };
    kindsB.kinds = std::set<MediaKind> { MediaKind::image, MediaKind::audio };
    EXPECT_EQ(qHash(kindsA), qHash(kindsB));
}

TEST(MediaFormat, FileSizeText)
{
    // Units are decimal, with 1000 bytes to a KB. The unit is chosen after rounding: 999999 bytes
    // are 999.999 KB, which would round to 1000 KB and is shown as 1 MB instead. Trailing zeros
    // are dropped, and GB keeps two decimals where MB keeps one: 1048576 bytes read as 1 MB, not
    // 1.05 MB.
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 999, "999 bytes" },
        { 1000, "1 KB" },
        { 2400000, "2.4 MB" },
        { 1000000, "1 MB" },
        { 999999, "1 MB" },
        { 1048576, "1 MB" },
        { 3250000000, "3.25 GB" },
    };
    // The expected texts use a decimal point, so the locale is pinned rather than taken from the
    // machine. The default is process-wide and stays set for tests that run afterwards.
    QLocale::setDefault(QLocale::c());
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(Branwick::MediaFormat::fileSize(bytes), QString::fromUtf8(expected)) << bytes;
    EXPECT_EQ(Branwick::MediaFormat::fileSize(std::nullopt), std::nullopt);
}

TEST(ManualOrderSource, StoredForms)
{
    // Reading is strict: the words are case-sensitive, and after "album:" there must be an integer
    // without spaces or other characters. A negative id is still an integer and is accepted.
    // Everything else, NULL included, gives no source.
    const std::pair<std::optional<QString>, std::optional<ManualOrderSource>> cases[] = {
        { QStringLiteral("library"), ManualOrderSource::library() },
        { QStringLiteral("album:42"), ManualOrderSource::album(42) },
        { QStringLiteral("album:-7"), ManualOrderSource::album(-7) },
        { QStringLiteral("album:"), std::nullopt },
        { QStringLiteral("album:x1"), std::nullopt },
        { QStringLiteral("album: 1"), std::nullopt },
        { QStringLiteral("Library"), std::nullopt },
        { QStringLiteral("folder:1"), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ManualOrderSource::fromStoredValue(text), expected) << text.value_or("NULL").toStdString();
    EXPECT_EQ(ManualOrderSource::album(42).storedValue(), QStringLiteral("album:42"));
}

TEST(SidebarRecords, IdentitiesAndValues)
{
    // Folder and album ids are numbered independently, so the same number 7 must give two entries.
    // With an identity made of the number alone the set would shrink to one.
    QSet<SidebarEntryID> entries { SidebarEntryID::folder(7), SidebarEntryID::album(7) };
    EXPECT_EQ(entries.size(), 2);
    Album a;
    a.id = 1;
    Album b = a;
    // The count takes part in equality, so an album whose id and name are unchanged still differs
    // once its number of items does.
    b.count = 3;
    EXPECT_NE(a, b);
    EXPECT_EQ((SidebarEntry { a }).id(), SidebarEntryID::album(1));
    StoredSort sort { Branwick::SortField::rating, true, false };
    StoredSort manual = sort;
    // The manual flag alone makes another sort, even though field and direction are the same.
    manual.manual = true;
    EXPECT_NE(sort, manual);
    EXPECT_EQ(qHash(sort), qHash(StoredSort(sort)));
}

TEST(AlbumIDsTransfer, JSONCoding)
{
    AlbumIDsTransfer transfer { { 3, 5 }, QUuid::createUuid() };
    const QByteArray json = transfer.toJSON();
    const auto parsed = nlohmann::json::parse(json.toStdString());
    EXPECT_EQ(parsed["ids"], nlohmann::json::array({ 3, 5 }));
    // The catalogue's id is written in upper case without braces. Reading does not depend on that:
    // the source text built below uses the lower case that QUuid gives.
    EXPECT_EQ(QString::fromStdString(parsed["sourceCatalogue"].get<std::string>()),
        transfer.sourceCatalogue.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(AlbumIDsTransfer::fromJSON(json), transfer);
    // Ids mean something only within their own catalogue, so a transfer that does not name its
    // source is refused.
    EXPECT_EQ(AlbumIDsTransfer::fromJSON(R"({"ids":[1]})"), std::nullopt);

    // Ids beyond 64 bits are refused, not wrapped around to some other album.
    const std::string source
        = R"(,"sourceCatalogue":")" + transfer.sourceCatalogue.toString(QUuid::WithoutBraces).toStdString() + "\"}";
    // Builds the JSON from raw text, so that numbers which fit no C++ integer can be put in as
    // written.
    auto decode = [&](const std::string& ids) {
        return AlbumIDsTransfer::fromJSON(QByteArray::fromStdString(R"({"ids":)" + ids + source));
    };
    // Both ends of the 64-bit range must survive. If decoding failed, the fallback would have no
    // ids and the comparison would fail cleanly.
    EXPECT_EQ(decode("[9223372036854775807,-9223372036854775808]").value_or(AlbumIDsTransfer {}).ids,
        (std::vector<std::int64_t> { INT64_MAX, INT64_MIN }));
    // This is 2^64 - 1, which would turn into -1 if it were cast to a signed 64-bit id.
    EXPECT_EQ(decode("[18446744073709551615]"), std::nullopt);
    EXPECT_EQ(decode("[1e300]"), std::nullopt);
    // Ids must be written as integers. ImportCriteria is more lenient and takes 1.0 for a kind.
    EXPECT_EQ(decode("[2.0]"), std::nullopt);
}

TEST(ItemAnnotations, JSONCodingLeavesAbsentFieldsOut)
{
    ItemAnnotations onlyCity;
    onlyCity.city = QStringLiteral("Lyon");
    EXPECT_EQ(onlyCity.toJSON().dump(), R"({"city":"Lyon"})");
    EXPECT_TRUE(ItemAnnotations::fromJSON(nlohmann::json::object()).isEmpty());
    ItemAnnotations emptyEvent;
    // A field that is present counts even when its text is empty, so these annotations are not
    // empty.
    emptyEvent.event = QString();
    EXPECT_FALSE(emptyEvent.isEmpty());

    ItemAnnotations full = onlyCity;
    // 12.5 and 3.25 are exact in binary, so the equality after dumping and parsing is not at the
    // mercy of rounding.
    full.eventDate = Branwick::Date::fromSecondsSinceReferenceDate(12.5);
    full.posterTime = 3.25;
    EXPECT_EQ(ItemAnnotations::fromJSON(nlohmann::json::parse(full.toJSON().dump())), full);

    // A date no calendar reaches, or a number the parser could only read as infinity, is refused.
    for (const char* text : { R"({"eventDate":1e300})", R"({"eventDate":-1e300})", R"({"posterTime":1e999})" }) {
        // With exceptions off, a text the parser itself rejects comes back as discarded. That is a
        // refusal as well, so only texts that parse are passed on, and there fromJSON has to
        // throw.
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_discarded()) {
            EXPECT_THROW(ItemAnnotations::fromJSON(parsed), nlohmann::json::exception) << text;
        }
    }
}

TEST(AnnotationTemplate, CodesTermsAsAFlatArray)
{
    AnnotationTemplate item;
    item.name = QStringLiteral("Trip");
    item.terms[TermField::keywords] = { QStringLiteral("a"), QStringLiteral("b") };
    const QByteArray json = AnnotationTemplate::encodeList({ item });
    const auto parsed = nlohmann::json::parse(json.toStdString());
    const auto& terms = parsed[0]["terms"];
    // The map is coded as one flat array in which a key is followed by its value. A single term
    // therefore gives two elements: the field's name and the array of its two words.
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0], "keywords");
    EXPECT_EQ(terms[1].size(), 2u);
    EXPECT_EQ(AnnotationTemplate::decodeList(json), std::vector<AnnotationTemplate> { item });

    // One template without "fillEmptyOnly" spoils the whole list.
    auto broken = parsed;
    // The list now holds an intact template followed by a damaged one. Returning just the first
    // would silently drop a template, so the expected result is an empty list.
    broken.push_back(parsed[0]);
    broken[1].erase("fillEmptyOnly");
    EXPECT_TRUE(AnnotationTemplate::decodeList(QByteArray::fromStdString(broken.dump())).empty());
    EXPECT_TRUE(AnnotationTemplate::decodeList(QByteArray()).empty());
}

TEST(LabelDefinition, DecodesOnlyNineDefinitions)
{
    const QString nine = LabelDefinition::encodeList(LabelDefinition::defaults());
    EXPECT_EQ(LabelDefinition::decodeList(nine), LabelDefinition::defaults());
    // Both a missing and a surplus definition make the list unreadable as a whole; it is neither
    // padded nor cut to nine.
    auto eight = LabelDefinition::defaults();
    eight.pop_back();
    EXPECT_EQ(LabelDefinition::decodeList(LabelDefinition::encodeList(eight)), std::nullopt);
    auto ten = LabelDefinition::defaults();
    ten.push_back({ QStringLiteral("Extra"), 0 });
    EXPECT_EQ(LabelDefinition::decodeList(LabelDefinition::encodeList(ten)), std::nullopt);
    EXPECT_EQ(LabelDefinition::decodeList(std::nullopt), std::nullopt);
    EXPECT_EQ(LabelDefinition::decodeList(QStringLiteral("not json")), std::nullopt);
    // The palette ends before index 9, and asking beyond it gives no colour instead of reading
    // past the end.
    EXPECT_EQ(LabelDefinition::paletteColor(9), std::nullopt);

    // Any int is an index (outside the palette it names no colour); a number beyond int is damage.
    auto withIndex = [&](const char* index) {
        auto list = nlohmann::json::parse(nine.toStdString());
        list[4]["paletteIndex"] = nlohmann::json::parse(index);
        return LabelDefinition::decodeList(QString::fromStdString(list.dump()));
    };
    // If decoding failed, at(4) on the empty fallback would throw and fail the test, where
    // operator[] would read outside the vector.
    EXPECT_EQ(withIndex("-7").value_or(std::vector<LabelDefinition> {}).at(4).paletteIndex, -7);
    EXPECT_EQ(withIndex("2147483647").value_or(std::vector<LabelDefinition> {}).at(4).paletteIndex, INT_MAX);
    // 4294967296 is 2^32: cut to 32 bits it would become 0 and pass for a valid index. The next
    // one is one below INT_MIN and would wrap to INT_MAX.
    EXPECT_EQ(withIndex("4294967296"), std::nullopt);
    EXPECT_EQ(withIndex("-2147483649"), std::nullopt);
    EXPECT_EQ(withIndex("18446744073709551615"), std::nullopt);
    EXPECT_EQ(LabelDefinition::defaults()[8].name, QStringLiteral("Brown"));
}

TEST(VocabularyFields, TitlesAndIdentities)
{
    // Raw names are matched with their case: the stored form is "keywords", not the title
    // "Keywords".
    EXPECT_EQ(termFieldFromRaw(QStringLiteral("Keywords")), std::nullopt);
    EXPECT_EQ(termFieldFromRaw(QStringLiteral("people")), TermField::people);
    const auto event = VocabularyField::of(AnnotationField::event);
    EXPECT_EQ(event.identity(), QStringLiteral("Annotation.Event"));
    EXPECT_EQ(event.singularTitle(), QStringLiteral("Event"));
    const auto people = VocabularyField::of(TermField::people);
    EXPECT_EQ(people.identity(), QStringLiteral("Annotation.People"));
    // The singular is a word of its own and cannot be derived from the plural by dropping a
    // letter.
    EXPECT_EQ(people.singularTitle(), QStringLiteral("Person"));
    // Pins the place of the event field in the list of all fields, so a reordering of the cases
    // shows up here.
    EXPECT_EQ(VocabularyField::allCases()[3], event);
}
