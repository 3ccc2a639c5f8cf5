#pragma once

// What a set of items has in common in its annotations and terms, as the info sidebar shows it: a
// text or the event date shows when every item has the same one (having none counts as a value of
// its own), a term when every item has it.
//
// Two ways to name the items: a selection, whose ids are tested one by one against the stored
// entries (for the sizes a person selects by hand), or its ids sorted, walked side by side with the
// entries, which are kept in id order (for a select-all of a million items, off the main thread).
// Both give the same answer.
//
// Thread affinity: plain functions over values; any thread that may read what it is given.

#include "ItemRow.h"
#include "SearchTexts.h"

#include "app/model/AnnotationField.h"

#include <QString>

#include <array>
#include <optional>
#include <set>
#include <span>

namespace Trovella {

class ItemSelection;

struct SharedAnnotations {
    struct Text {
        QString value; // empty when mixed or absent
        bool mixed = false;
        bool operator==(const Text&) const = default;
    };
    struct Terms {
        std::set<QString> shared; // every item has these
        bool unshared = false; // some item has a value another lacks
        bool operator==(const Terms&) const = default;
    };
    std::array<Text, allAnnotationFields.size()> texts; // by AnnotationField
    std::optional<Branwick::Date> eventDate;
    bool eventDateMixed = false;
    std::array<Terms, allTermFields.size()> terms; // by TermField

    bool operator==(const SharedAnnotations&) const = default;
};

SharedAnnotations sharedAnnotations(
    const AnnotationsByID& annotations, const TermsByID& terms, const ItemSelection& targets);
// Requires: sortedTargets ascending, without repeats.
SharedAnnotations sharedAnnotations(
    const AnnotationsByID& annotations, const TermsByID& terms, std::span<const ItemID> sortedTargets);

} // namespace Trovella
