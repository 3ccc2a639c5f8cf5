/*
 * Turns an edit request on a set of items into two maps, new annotations and new term sets,
 * holding just the items whose value would change. Both maps pass through a commit step that adds
 * the items' previous values, then through apply, which updates the session's maps, rebuilds the
 * display list, queues the store write and registers the reverse edit for undo. Undo and redo run
 * apply again on the same shared record with the direction flipped. The previous values must be
 * read before apply runs, because apply overwrites the maps they come from. The remaining code
 * reads camera metadata and formats one item's summary for the clipboard.
 */
#include "AnnotationEdits.h"

#include "DisplayList.h"
#include "ErrorDescription.h"
#include "ItemLibrary.h"
#include "ParallelMapWork.h"
#include "RestoredIDs.h"
#include "TermPasteboard.h"
#include "TextOrder.h"
#include "UndoManager.h"

#include "app/model/CatalogueStore.h"

#include "Branwick/MediaFormat.h"

#include <QClipboard>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(sessionLog)

namespace Trovella {

using Branwick::Date;

namespace {

// Undo action name shared by addTerms and removeTerm, the two term edits that take no action name
// from their caller.
const QString editAnnotations = QStringLiteral("Edit Annotations");

// --- The camera facts of the stored metadata ---

std::optional<QString> textAt(const nlohmann::json& group, const char* key)
{
    // The key is tested first because at() on a const JSON object throws for a missing key.
    if (!group.contains(key) || !group.at(key).is_string())
        return std::nullopt;
    // Trimming comes before the emptiness test, so a text of spaces counts as absent and "  ABC "
    // becomes "ABC".
    const QString text = QString::fromStdString(group.at(key).get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Accepts JSON numbers and also booleans, which count as 1 and 0. A number written as a string
// gives none, and so does a value that is not finite, since callers round the result or convert it
// to an integer.
std::optional<double> numberOf(const nlohmann::json& value)
{
    double number = 0;
    if (value.is_boolean())
        number = value.get<bool>() ? 1 : 0;
    else if (value.is_number())
        number = value.get<double>();
    else
        return std::nullopt;
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<double> numberAt(const nlohmann::json& group, const char* key)
{
    // A missing key and a value of the wrong type both give none, so the caller need not tell them
    // apart.
    return group.contains(key) ? numberOf(group.at(key)) : std::nullopt;
}

// --- Number texts of the summary ---

// At most one decimal, without grouping: 2.8, 4, 1200.
QString shortNumber(double value, const QLocale& locale)
{
    // The options are set on a copy because the caller's locale is const and must keep its own
    // grouping.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounding comes before the choice of decimals: 3.96 becomes 4.0 and prints as "4", while 2.84
    // becomes 2.8 and keeps its decimal. Testing the unrounded value would print "4.0".
    const double rounded = std::round(value * 10) / 10;
    return plain.toString(rounded, 'f', rounded == std::trunc(rounded) ? 0 : 1);
}

std::optional<QString> exposureText(std::optional<double> seconds, const QLocale& locale)
{
    // Zero and negative times give no text, which also keeps the division below from dividing by
    // zero.
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    // Times under a second are shown as a fraction with a whole denominator: 0.004 gives 1 / 0.004
    // = 250, so "1/250 s". A time of 1.5 falls through to "1.5 s".
    if (*seconds < 1)
        return QStringLiteral("1/%1 s").arg(std::llround(1 / *seconds));
    return shortNumber(*seconds, locale) + QStringLiteral(" s");
}

} // namespace

std::optional<CameraDetails> CameraDetails::parse(const QString& metadataJSON)
{
    // The UTF-8 bytes need a name of their own because the parser is given pointers into them.
    const QByteArray bytes = metadataJSON.toUtf8();
    // The last argument turns exceptions off. Malformed text then yields a discarded value, which
    // is not an object and so ends in the same return as an array or a bare number.
    const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    CameraDetails details;
    // Each group is optional. When one is missing or is not an object its fields stay absent, and
    // the result is still a CameraDetails, possibly with no field set.
    if (json.contains("{TIFF}") && json.at("{TIFF}").is_object()) {
        const auto& tiff = json.at("{TIFF}");
        details.cameraMake = textAt(tiff, "Make");
        details.cameraModel = textAt(tiff, "Model");
    }
    if (json.contains("{Exif}") && json.at("{Exif}").is_object()) {
        const auto& exif = json.at("{Exif}");
        details.lensModel = textAt(exif, "LensModel");
        details.fNumber = numberAt(exif, "FNumber");
        details.exposureSeconds = numberAt(exif, "ExposureTime");
        details.focalLengthMM = numberAt(exif, "FocalLength");
        if (exif.contains("ISOSpeedRatings") && exif.at("ISOSpeedRatings").is_array()
            && !exif.at("ISOSpeedRatings").empty()) {
            // Far beyond any ISO: kept inside the integer's range rather than overflowing it.
            if (const std::optional<double> iso = numberOf(exif.at("ISOSpeedRatings").front()))
                details.iso = std::int64_t(std::clamp(std::trunc(*iso), -9.2e18, 9.2e18));
        }
    }
    return details;
}

AnnotationEdits::AnnotationEdits(ItemEditContext context, std::function<Branwick::Calendar()> calendar, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    // An empty function leaves the member's default in place, which asks for the current calendar
    // at each call.
    if (calendar)
        m_calendar = std::move(calendar);
}

// The library decides whether an item exists. The annotation map can't, since an item without
// annotations has no entry there.
bool AnnotationEdits::isPresent(ItemID id) const
{
    return m_context.library()->contains(id);
}

// Returns a copy, so callers can change the result freely without touching the session's map.
ItemAnnotations AnnotationEdits::annotationsOf(ItemID id) const
{
    const AnnotationsByID& annotations = m_context.annotations();
    const auto found = annotations.find(id);
    return found == annotations.end() ? ItemAnnotations {} : found->second;
}

// Builds a separate map of sets that callers edit and then hand over as the item's whole new term
// value.
AnnotationEdits::TermSets AnnotationEdits::termsOf(ItemID id) const
{
    return m_context.terms().of(id).toSets();
}

// --- Annotation entry points ---

AnnotationEdits::AnnotationChanges AnnotationEdits::changedAnnotations(
    const ItemIDSet& ids, const std::function<void(ItemAnnotations&)>& change) const
{
    AnnotationChanges edits;
    for (ItemID id : ids) {
        if (!isPresent(id))
            continue;
        // The change runs on a copy and the result is compared with the original. A change that
        // alters nothing leaves no entry, and if no item changes the commit step returns without
        // adding an undo step.
        const ItemAnnotations current = annotationsOf(id);
        ItemAnnotations changed = current;
        change(changed);
        if (!(changed == current))
            edits.emplace(id, std::move(changed));
    }
    return edits;
}

void AnnotationEdits::setPosterTime(const ItemIDSet& ids, const QString& actionName, std::optional<double> time)
{
    // An absent time clears the poster time, as the optional is assigned as it is.
    commitAnnotationEdits(changedAnnotations(ids, [&](ItemAnnotations& a) { a.posterTime = time; }), {}, actionName);
}

void AnnotationEdits::setAnnotationField(
    const ItemIDSet& ids, const QString& actionName, AnnotationField field, const std::optional<QString>& value)
{
    commitAnnotationEdits(changedAnnotations(ids, [&](ItemAnnotations& a) { a.text(field) = value; }), {}, actionName);
}

void AnnotationEdits::updateAnnotations(
    const ItemIDSet& ids, const QString& actionName, const std::function<void(ItemAnnotations&)>& change)
{
    commitAnnotationEdits(changedAnnotations(ids, change), {}, actionName);
}

void AnnotationEdits::clearAnnotations(const std::set<AnnotationField>& fields, bool clearEventDate,
    const std::set<TermField>& termFields, const ItemIDSet& ids)
{
    AnnotationChanges annotationEdits;
    TermChanges termEdits;
    // These references point into the session's live maps. They can be used through the loop
    // because nothing is changed until the commit at the end.
    const AnnotationsByID& annotations = m_context.annotations();
    const TermsByID& terms = m_context.terms();
    for (ItemID id : ids) {
        if (!isPresent(id))
            continue;
        // An item without an entry has nothing to clear, so it is passed over rather than given an
        // empty edit.
        if (const auto found = annotations.find(id); found != annotations.end()) {
            ItemAnnotations cleared = found->second;
            for (AnnotationField field : fields)
                cleared.text(field).reset();
            if (clearEventDate)
                cleared.eventDate.reset();
            if (!(cleared == found->second))
                annotationEdits.emplace(id, std::move(cleared));
        }
        if (termFields.empty())
            continue;
        if (const auto found = terms.find(id); found != terms.end()) {
            TermSets cleared = found.item().toSets();
            bool removed = false;
            // The erase stands to the left of the || so that it runs for each field. With the
            // operands swapped, the first removal would stop later fields from being erased.
            for (TermField field : termFields)
                removed = cleared.erase(field) > 0 || removed;
            if (removed)
                termEdits.emplace(id, std::move(cleared));
        }
    }
    // Annotations and terms go into one commit, so a single undo brings both back.
    commitAnnotationEdits(std::move(annotationEdits), std::move(termEdits), QStringLiteral("Clear Annotations"));
}

// --- Terms ---

QStringList AnnotationEdits::trimmedTermValues(const std::set<QString>& values)
{
    // The list follows the order of the untrimmed set and may hold duplicates: "sea" and " sea"
    // both come out as "sea".
    QStringList trimmed;
    for (const QString& value : values)
        trimmed.push_back(value.trimmed());
    return trimmed;
}

std::vector<std::set<QString>> AnnotationEdits::termSetsOfTargets(const ItemIDSet& ids, TermField field) const
{
    std::vector<std::set<QString>> sets;
    const TermsByID& terms = m_context.terms();
    // There is no presence check here: each id yields one set, and an id without terms yields an
    // empty one, which makes the intersection in sharedTerms empty.
    for (ItemID id : ids)
        sets.push_back(terms.of(id).values(field).toSet());
    return sets;
}

void AnnotationEdits::addTerms(TermField field, const std::set<QString>& values, const ItemIDSet& ids)
{
    // Collecting into a set removes the duplicates that trimming can create.
    std::set<QString> added;
    for (const QString& value : trimmedTermValues(values)) {
        if (!value.isEmpty())
            added.insert(value);
    }
    if (added.empty())
        return;
    TermChanges edits;
    for (ItemID id : ids) {
        if (!isPresent(id))
            continue;
        TermSets sets = termsOf(id);
        const auto existing = sets.find(field);
        std::set<QString> merged = existing == sets.end() ? std::set<QString> {} : existing->second;
        merged.insert(added.begin(), added.end());
        // Skips a target that already has all the added values, so adding them again makes no
        // edit.
        if (existing != sets.end() && existing->second == merged)
            continue;
        // Only this field is replaced, but the edit carries all the item's fields. A field left
        // out would be taken as emptied when the store changes are worked out.
        sets[field] = std::move(merged);
        edits.emplace(id, std::move(sets));
    }
    commitAnnotationEdits({}, std::move(edits), editAnnotations);
}

void AnnotationEdits::removeTerm(TermField field, const QString& value, const ItemIDSet& ids)
{
    TermChanges edits;
    for (ItemID id : ids) {
        if (!isPresent(id))
            continue;
        TermSets sets = termsOf(id);
        const auto existing = sets.find(field);
        // The erase is part of the test: it removes the value if it is there, and a count of zero
        // means this target has nothing to change.
        if (existing == sets.end() || existing->second.erase(value) == 0)
            continue;
        // A set that lost its last value is dropped from the map. writeToStore reads a missing
        // field as an empty set, so the stored field is still cleared.
        if (existing->second.empty())
            sets.erase(existing);
        edits.emplace(id, std::move(sets));
    }
    commitAnnotationEdits({}, std::move(edits), editAnnotations);
}

QStringList AnnotationEdits::sharedTerms(TermField field, const ItemIDSet& ids) const
{
    // This return also protects the front() call below, which is undefined on an empty vector.
    if (ids.empty())
        return {};
    const std::vector<std::set<QString>> sets = termSetsOfTargets(ids, field);
    std::set<QString> shared = sets.front();
    // Starts from the first target's set and strikes out what each later one lacks: {a, b}, {b, c}
    // and {b} leave {b}. The loop stops early once nothing is shared.
    for (std::size_t i = 1; i < sets.size() && !shared.empty(); ++i)
        std::erase_if(shared, [&](const QString& value) { return !sets[i].contains(value); });
    QStringList list(shared.begin(), shared.end());
    // The set's own order is a plain string comparison, so the list is sorted again in the order
    // meant for display.
    TextOrder::sortPlain(list);
    return list;
}

void AnnotationEdits::copyTerms(TermField field, const ItemIDSet& ids, QClipboard& pasteboard) const
{
    TermPasteboard::copy(sharedTerms(field, ids), field, pasteboard);
}

// --- Templates ---

void AnnotationEdits::mergeAnnotations(const ItemAnnotations& from, ItemAnnotations& into, bool fillEmptyOnly)
{
    for (AnnotationField field : allAnnotationFields) {
        const std::optional<QString>& value = from.text(field);
        // A field absent in the source never clears the target's. With source "Rome" and target
        // "Paris", the target keeps "Paris" when fillEmptyOnly is set and gets "Rome" otherwise.
        // Empty means an absent optional here, so a present but blank text counts as filled.
        if (value && (!fillEmptyOnly || !into.text(field)))
            into.text(field) = value;
    }
    if (from.eventDate && (!fillEmptyOnly || !into.eventDate))
        into.eventDate = from.eventDate;
}

void AnnotationEdits::applyAnnotationTemplate(const ItemAnnotations& annotations, const TermSets& terms,
    const ItemIDSet& ids, bool fillEmptyOnly, const QString& actionName)
{
    AnnotationChanges annotationEdits;
    TermChanges termEdits;
    for (ItemID id : ids) {
        if (!isPresent(id))
            continue;
        const ItemAnnotations current = annotationsOf(id);
        ItemAnnotations merged = current;
        mergeAnnotations(annotations, merged, fillEmptyOnly);
        if (!(merged == current))
            annotationEdits.emplace(id, std::move(merged));
        if (terms.empty())
            continue;
        TermSets sets = termsOf(id);
        bool replaced = false;
        for (const auto& [field, values] : terms) {
            // An empty set in the template means no opinion on the field, not a request to clear
            // it.
            if (values.empty())
                continue;
            const auto existing = sets.find(field);
            const bool has = existing != sets.end() && !existing->second.empty();
            // Two cases leave the field alone: it already has values and only empty fields may be
            // filled, or it already equals the template's set.
            if ((fillEmptyOnly && has) || (existing != sets.end() && existing->second == values))
                continue;
            // The set is replaced, not merged as in addTerms: a target with {a} and a template
            // with {b} ends up with {b}.
            sets[field] = values;
            replaced = true;
        }
        if (replaced)
            termEdits.emplace(id, std::move(sets));
    }
    commitAnnotationEdits(std::move(annotationEdits), std::move(termEdits), actionName);
}

void AnnotationEdits::copyAllFields(const ItemIDSet& ids)
{
    if (ids.size() < 2)
        return;
    const ItemLibrary& library = *m_context.library();
    std::optional<ItemID> source;
    // Display rows are indexes into the library's ids, so walking them finds the first target as
    // the user sees the order. If no target is displayed, nothing is copied.
    for (Row row : m_context.display->rows()) {
        if (ids.contains(library.ids()[row])) {
            source = library.ids()[row];
            break;
        }
    }
    if (!source)
        return;
    ItemIDSet others = ids;
    others.erase(*source);
    // Existing values are overwritten, but a field the source lacks stays as it is in the other
    // items.
    applyAnnotationTemplate(annotationsOf(*source), termsOf(*source), others, false, QStringLiteral("Copy All Fields"));
}

// --- Photo data and event dates ---

std::optional<Date> AnnotationEdits::eventDateFromCapture(const MediaItem& item) const
{
    if (!item.captureDate)
        return std::nullopt;
    // The calendar is fetched once so that both uses of its time zone below agree.
    const Branwick::Calendar current = m_calendar();
    // The user's zone stands in when the item has no capture offset or the offset can't be made
    // into a zone.
    QTimeZone captureZone = current.timeZone;
    if (item.captureOffset) {
        if (const std::optional<QTimeZone> zone = Branwick::Calendar::fixedOffsetZone(*item.captureOffset))
            captureZone = *zone;
    }
    const auto milliseconds = qint64(std::llround(item.captureDate->secondsSince1970 * 1000));
    // The day is read in the capture zone and its start is taken in the user's zone. A photo taken
    // at 08:00 on 5 May at +09:00 is 23:00 on 4 May in UTC, yet a user in UTC gets 5 May 00:00.
    const QDate day = QDateTime::fromMSecsSinceEpoch(milliseconds, captureZone).date();
    const QDateTime start = day.startOfDay(current.timeZone);
    // When the user's zone has no valid start for that day, the capture moment itself is used.
    if (!start.isValid())
        return item.captureDate;
    return Date { double(start.toMSecsSinceEpoch()) / 1000 };
}

void AnnotationEdits::setEventDateFromCapture(const ItemIDSet& ids)
{
    AnnotationChanges edits;
    const ItemLibrary& library = *m_context.library();
    for (ItemID id : ids) {
        // The lookup gives none for an id the library lacks, so this also serves as the presence
        // check.
        const std::optional<MediaItem> item = library.item(id);
        if (!item)
            continue;
        const std::optional<Date> date = eventDateFromCapture(*item);
        if (!date)
            continue;
        ItemAnnotations annotations = annotationsOf(id);
        // Items that already have this date are skipped, so repeating the command adds no undo
        // step.
        if (annotations.eventDate == date)
            continue;
        annotations.eventDate = date;
        edits.emplace(id, std::move(annotations));
    }
    commitAnnotationEdits(std::move(edits), {}, QStringLiteral("Event Date from Capture"));
}

QStringList AnnotationEdits::photoDataLines(
    const MediaItem& item, const std::optional<CameraDetails>& details, const QLocale& locale)
{
    // The name is always the first line. The later ones appear only when their value is known, so
    // the summary may be this line alone.
    QStringList lines { item.name };
    if (const auto captured = Branwick::MediaFormat::date(item.captureDate, item.captureOffset))
        lines.push_back(QStringLiteral("Captured: ") + *captured);
    if (details) {
        if (details->cameraMake)
            lines.push_back(QStringLiteral("Make: ") + *details->cameraMake);
        if (details->cameraModel)
            lines.push_back(QStringLiteral("Camera: ") + *details->cameraModel);
        if (details->lensModel)
            lines.push_back(QStringLiteral("Lens: ") + *details->lensModel);
        if (details->fNumber)
            lines.push_back(QStringLiteral("Aperture: \u0192/") + shortNumber(*details->fNumber, locale));
        if (const auto exposure = exposureText(details->exposureSeconds, locale))
            lines.push_back(QStringLiteral("Exposure: ") + *exposure);
        if (details->iso)
            lines.push_back(QStringLiteral("ISO: ISO %1").arg(*details->iso));
        if (details->focalLengthMM)
            lines.push_back(QStringLiteral("Focal length: ") + shortNumber(*details->focalLengthMM, locale)
                + QStringLiteral(" mm"));
    }
    // An odd rotation swaps width and height: 4000 by 3000 pixels with rotation 1 is listed as
    // 3000 by 4000. Comparing with zero also works for negative values, since -1 % 2 is -1.
    const bool quarterTurn = item.rotation % 2 != 0;
    if (const auto size = Branwick::MediaFormat::dimensions(
            quarterTurn ? item.pixelHeight : item.pixelWidth, quarterTurn ? item.pixelWidth : item.pixelHeight))
        lines.push_back(QStringLiteral("Dimensions: ") + *size);
    return lines;
}

void AnnotationEdits::copyPhotoData(ItemID id, QClipboard& pasteboard)
{
    const std::optional<MediaItem> item = m_context.library()->item(id);
    if (!item)
        return;
    // The clipboard is held through a guarded pointer because the store may answer after it has
    // been destroyed.
    QPointer<QClipboard> target(&pasteboard);
    // The item is captured by value, so the summary describes it as it was when the copy was
    // requested, even if it is edited or removed meanwhile.
    const auto write = [target, item = *item](const std::optional<QString>& json) {
        if (!target)
            return;
        const std::optional<CameraDetails> details = json ? CameraDetails::parse(*json) : std::nullopt;
        target->setText(photoDataLines(item, details).join(QLatin1Char('\n')));
    };
    const std::shared_ptr<CatalogueStore> store = m_context.store();
    // Without a store there is no metadata to read, so the summary is written at once without
    // camera lines.
    if (!store) {
        write(std::nullopt);
        return;
    }
    store->post([id](CatalogueStore& s) { return s.metadataJSON(id); }, this,
        [write](std::future<std::optional<QString>> json) {
            std::optional<QString> text;
            try {
                // The future rethrows a failed read here. The text then stays absent and the rest
                // of the summary is still written.
                text = json.get();
            } catch (...) {
                // A failed read leaves the camera lines out.
            }
            write(text);
        });
}

// --- The shared steps ---

void AnnotationEdits::commitAnnotationEdits(AnnotationChanges annotations, TermChanges terms,
    AnnotationChanges previousAnnotations, TermChanges previousTerms, const QString& actionName)
{
    // The previous maps must cover the same ids as the new ones, because undo applies just the ids
    // it finds in them. An id left out would keep its edited value.
    if (m_context.isLocked() || (annotations.empty() && terms.empty()))
        return;
    applyAnnotationEdits(
        std::move(annotations), std::move(terms), std::move(previousAnnotations), std::move(previousTerms), actionName);
}

void AnnotationEdits::commitAnnotationEdits(AnnotationChanges annotations, TermChanges terms, const QString& actionName)
{
    if (m_context.isLocked() || (annotations.empty() && terms.empty()))
        return;
    AnnotationChanges previousAnnotations;
    // An item without an entry is recorded with the empty value. On undo, apply takes that as a
    // removal, so the item ends up without an entry again.
    for (const auto& entry : annotations)
        previousAnnotations.emplace(entry.first, annotationsOf(entry.first));
    TermChanges previousTerms;
    for (const auto& entry : terms)
        previousTerms.emplace(entry.first, termsOf(entry.first));
    applyAnnotationEdits(
        std::move(annotations), std::move(terms), std::move(previousAnnotations), std::move(previousTerms), actionName);
}

void AnnotationEdits::applyAnnotationEdits(AnnotationChanges annotations, TermChanges terms,
    AnnotationChanges previousAnnotations, TermChanges previousTerms, const QString& actionName)
{
    // The four maps move into one constant record, so the undo handler and the background write
    // can share it with no copying or locking.
    apply(std::make_shared<const Record>(Record {
              std::move(annotations), std::move(terms), std::move(previousAnnotations), std::move(previousTerms) }),
        false, actionName);
}

// Applies the record's values, or its previous values when backwards (undo of the edit).
void AnnotationEdits::apply(std::shared_ptr<const Record> record, bool backwards, const QString& actionName)
{
    const RestoredIDs& restored = *m_context.restoredIDs;
    // Ids in an older record may belong to items that were since removed and brought back. A
    // translated copy replaces the record here, so the store write and the next undo step use the
    // new ids as well.
    if (!restored.empty()) {
        record = std::make_shared<const Record>(
            Record { restored.translate(record->annotations), restored.translate(record->terms),
                restored.translate(record->previousAnnotations), restored.translate(record->previousTerms) });
    }
    // These references point into the record, so it must not be replaced after this line.
    const AnnotationChanges& annotations = backwards ? record->previousAnnotations : record->annotations;
    const TermChanges& terms = backwards ? record->previousTerms : record->terms;

    // No empty value is kept: an item left without any has no entry.
    if (!annotations.empty()) {
        m_context.editAnnotations([&](AnnotationsByID& map) {
            auto hint = map.begin();
            for (const auto& [id, value] : annotations) {
                // Finds the item's entry or the place where it belongs, so one search serves
                // erasing, overwriting and inserting.
                hint = map.lower_bound(id);
                if (value.isEmpty()) {
                    if (hint != map.end() && hint->first == id)
                        hint = map.erase(hint);
                } else if (hint != map.end() && hint->first == id) {
                    hint->second = value;
                } else {
                    hint = map.emplace_hint(hint, id, value);
                }
            }
        });
    }
    if (!terms.empty()) {
        m_context.editTerms([&](TermsByID& map) { map.assign(terms); });
    }
    // The rebuild comes after both maps are changed, so the display list is worked out from the
    // complete edit.
    m_context.display->rebuild();

    writeToStore(record, backwards);

    UndoManager& undo = *m_context.undo;
    // The group makes each edit one undo step of its own, with its name set inside it.
    undo.beginUndoGrouping();
    // The handler flips the direction. An edit registers a backwards run; that run is the undo and
    // registers a forward one, which is the redo. The guarded pointer makes the handler do nothing
    // if this object is gone.
    undo.registerUndo([self = QPointer<AnnotationEdits>(this), record, backwards, actionName] {
        if (self)
            self->apply(record, !backwards, actionName);
    });
    undo.setActionName(actionName);
    undo.endUndoGrouping();
}

void AnnotationEdits::writeToStore(std::shared_ptr<const Record> record, bool backwards)
{
    const std::shared_ptr<CatalogueStore> store = m_context.store();
    // Without a store the edit lives in the session's maps alone, and undo still works.
    if (!store)
        return;
    // The rows to write are worked out on the store's executor, from the shared record.
    store->post(
        [record, backwards](CatalogueStore& s) {
            // On undo the roles swap: the previous values are written, and the edit's values are
            // what they are compared with.
            const TermChanges& terms = backwards ? record->previousTerms : record->terms;
            const TermChanges& previousTerms = backwards ? record->terms : record->previousTerms;
            // Per field, only the items whose set of that field changed.
            std::vector<std::pair<QString, std::map<ItemID, std::set<QString>>>> termWrites;
            for (TermField field : allTermFields) {
                std::map<ItemID, std::set<QString>> changes;
                // For an item going from keywords {a} and people {b} to keywords {a, c} and people
                // {b}, only the keywords are written.
                for (const auto& [id, sets] : terms) {
                    const auto now = sets.find(field);
                    // A missing field counts as an empty set. Removing the last value therefore
                    // differs from before and is passed on as an empty set.
                    const std::set<QString> set = now == sets.end() ? std::set<QString> {} : now->second;
                    std::set<QString> before;
                    if (const auto previous = previousTerms.find(id); previous != previousTerms.end()) {
                        if (const auto old = previous->second.find(field); old != previous->second.end())
                            before = old->second;
                    }
                    // The terms map is walked in ascending id order, so the end is always the
                    // right place to insert.
                    if (set != before)
                        changes.emplace_hint(changes.end(), id, set);
                }
                if (!changes.empty())
                    termWrites.emplace_back(rawValue(field), std::move(changes));
            }
            // Annotations are passed whole, including empty values for items that lost theirs,
            // together with the term changes in a single call.
            s.setAnnotationsAndTerms(backwards ? record->previousAnnotations : record->annotations, termWrites);
        },
        this,
        [this](std::future<void> result) {
            try {
                // Nothing is returned; the call is needed because it rethrows an error from the
                // store's executor.
                result.get();
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                qCWarning(sessionLog).noquote()
                    << "[annotations] Couldn't save the annotations:" << describeError(error);
                // The log gets the detailed description and the user the plain one. By now the
                // session's maps already show the edit, so the failure has to be reported to the
                // session.
                m_context.writeFailed(
                    QStringLiteral("Couldn't save the annotations: %1").arg(plainErrorDescription(error)));
            }
        });
}

} // namespace Trovella
