#pragma once

// The one road by which users' edits change items' annotations (event, event date, creator,
// copyright, location, city, country, poster time) and term sets (keywords, people, categories).
//
// Entry points build, for the targets the catalogue holds, the whole new value of each item whose
// value changes; commitAnnotationEdits refuses them while the catalogue is locked and takes the
// previous values; applyAnnotationEdits sets the new values in the session's maps (no empty value
// or set is kept), refreshes what depends on them (cell lines, vocabularies, smart albums through
// the session's annotationsChanged and termsChanged, the display list), writes them to the store in the background as
// one transaction, and registers one undo group whose handler applies the previous values the same way, which registers
// the redo. Ids are translated through the restored ids each time, so undo and redo reach items that were removed and
// brought back. A store write that fails is reported and the window goes back to what the store holds.
//
// Also here: term edits and their copy through the term pasteboard, templates and "Copy All
// Fields", event dates from capture dates and the photo-data summary of one item.
//
// Thread affinity: GUI thread only; store work runs on the store's executor. Owner: the catalogue
// session.

#include "ItemEditContext.h"

#include "app/model/AnnotationField.h"
#include "app/model/ItemAnnotations.h"
#include "app/model/MediaItem.h"

#include "Branwick/Calendar.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QClipboard;

namespace Trovella {

// The camera facts of an item's stored metadata that its photo-data summary names.
struct CameraDetails {
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    std::optional<double> fNumber;
    std::optional<double> exposureSeconds;
    std::optional<std::int64_t> iso;
    std::optional<double> focalLengthMM;
    bool operator==(const CameraDetails&) const = default;

    // Reads "{TIFF}" Make and Model and "{Exif}" LensModel, FNumber, ExposureTime, the first of
    // ISOSpeedRatings and FocalLength; texts trimmed (blank is absent), numbers only from JSON
    // numbers. None for text that is not a JSON object. Any thread.
    static std::optional<CameraDetails> parse(const QString& metadataJSON);
};

class AnnotationEdits : public QObject {
    Q_OBJECT

public:
    using TermSets = std::map<TermField, std::set<QString>>;
    using AnnotationChanges = std::map<ItemID, ItemAnnotations>;
    using TermChanges = std::map<ItemID, TermSets>;

    // calendar: the one event dates are reckoned in; none: the user's.
    explicit AnnotationEdits(
        ItemEditContext context, std::function<Branwick::Calendar()> calendar = {}, QObject* parent = nullptr);

    // --- Annotation entry points: the targets the catalogue holds, the others skipped ---
    void setPosterTime(const ItemIDSet& ids, const QString& actionName, std::optional<double> time);
    // An absent value clears the field.
    void setAnnotationField(
        const ItemIDSet& ids, const QString& actionName, AnnotationField field, const std::optional<QString>& value);
    void updateAnnotations(
        const ItemIDSet& ids, const QString& actionName, const std::function<void(ItemAnnotations&)>& change);
    // Clears the fields, the event date when asked, and the term fields; never the poster time.
    void clearAnnotations(const std::set<AnnotationField>& fields, bool clearEventDate,
        const std::set<TermField>& termFields, const ItemIDSet& ids);

    // --- Terms ---
    // Adds the values, trimmed (blank ones dropped), to every target.
    void addTerms(TermField field, const std::set<QString>& values, const ItemIDSet& ids);
    // Removes the value (exactly as given) from every target that has it.
    void removeTerm(TermField field, const QString& value, const ItemIDSet& ids);
    // Puts the values every target has, in plain text order, on the pasteboard; nothing when none
    // is shared. Works while locked.
    void copyTerms(TermField field, const ItemIDSet& ids, QClipboard& pasteboard) const;
    // The values every target has in the field, in plain text order.
    QStringList sharedTerms(TermField field, const ItemIDSet& ids) const;
    // Each value trimmed of white space and line breaks; blank results stay.
    static QStringList trimmedTermValues(const std::set<QString>& values);
    // Per target, its set of the field (empty when none).
    std::vector<std::set<QString>> termSetsOfTargets(const ItemIDSet& ids, TermField field) const;

    // --- Templates and copying fields ---
    // Merges the template's text fields and event date into each target (only into empty fields
    // with fillEmptyOnly) and replaces each of its non-empty term sets (only empty ones with
    // fillEmptyOnly). The poster time is never merged.
    void applyAnnotationTemplate(const ItemAnnotations& annotations, const TermSets& terms, const ItemIDSet& ids,
        bool fillEmptyOnly, const QString& actionName);
    static void mergeAnnotations(const ItemAnnotations& from, ItemAnnotations& into, bool fillEmptyOnly);
    // The first target in display order gives its fields to the other targets ("Copy All Fields").
    void copyAllFields(const ItemIDSet& ids);

    // --- Photo data and event dates ---
    // Each target's event date becomes the start, in the user's zone, of the day it was captured
    // on in its own zone ("Event Date from Capture").
    void setEventDateFromCapture(const ItemIDSet& ids);
    // The day of the capture as above; none without a capture date.
    std::optional<Branwick::Date> eventDateFromCapture(const MediaItem& item) const;
    // Writes the item's summary to the pasteboard once its metadata is read. Works while locked.
    void copyPhotoData(ItemID id, QClipboard& pasteboard);
    static QStringList photoDataLines(
        const MediaItem& item, const std::optional<CameraDetails>& details, const QLocale& locale = QLocale());

    // --- The shared steps ---
    // Refused while locked or when both maps are empty; otherwise applies them with the previous
    // values of the same items.
    void commitAnnotationEdits(AnnotationChanges annotations, TermChanges terms, const QString& actionName);
    // The same with the items' current values given by a caller that has them at hand.
    void commitAnnotationEdits(AnnotationChanges annotations, TermChanges terms, AnnotationChanges previousAnnotations,
        TermChanges previousTerms, const QString& actionName);
    // The apply step, also the undo and redo handler; does not look at the lock.
    void applyAnnotationEdits(AnnotationChanges annotations, TermChanges terms, AnnotationChanges previousAnnotations,
        TermChanges previousTerms, const QString& actionName);

    // The item's annotations, or the empty value.
    ItemAnnotations annotationsOf(ItemID id) const;
    TermSets termsOf(ItemID id) const;

private:
    // One applied edit: its values and the previous values of the same items. Shared by the undo
    // handler and the store write rather than copied.
    struct Record {
        AnnotationChanges annotations;
        TermChanges terms;
        AnnotationChanges previousAnnotations;
        TermChanges previousTerms;
    };
    void apply(std::shared_ptr<const Record> record, bool backwards, const QString& actionName);
    bool isPresent(ItemID id) const;
    // Annotation edits of the present targets whose value change gives a new one.
    AnnotationChanges changedAnnotations(
        const ItemIDSet& ids, const std::function<void(ItemAnnotations&)>& change) const;
    void writeToStore(std::shared_ptr<const Record> record, bool backwards);

    ItemEditContext m_context;
    std::function<Branwick::Calendar()> m_calendar = [] { return Branwick::Calendar::current(); };
};

} // namespace Trovella
