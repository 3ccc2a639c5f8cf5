#include "app/session/TermsByID.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>
#include <stdexcept>

namespace Trovella {
namespace {

using Model = std::map<ItemID, TermSets>;

// What the container must read as: the model without empty sets or empty items.
Model normalised(const Model& model)
{
    Model kept;
    for (const auto& [id, sets] : model) {
        TermSets nonEmpty;
        for (const auto& [field, values] : sets) {
            if (!values.empty())
                nonEmpty.emplace(field, values);
        }
        if (!nonEmpty.empty())
            kept.emplace(id, std::move(nonEmpty));
    }
    return kept;
}

// Every way of reading the container against the model: the walk in order, the lookups of ids
// held and not held, each field's values and their order.
void expectReads(const TermsByID& terms, const Model& model, const std::vector<ItemID>& probes)
{
    ASSERT_EQ(terms.size(), model.size());
    EXPECT_EQ(terms.empty(), model.empty());
    Model walked;
    ItemID previous = 0;
    bool first = true;
    for (const auto& [id, item] : terms) {
        EXPECT_TRUE(first || previous < id);
        first = false;
        previous = id;
        ASSERT_FALSE(item.empty());
        walked.emplace(id, item.toSets());
        // The field walk gives each field once, in order, with the values of values(field).
        std::optional<TermField> lastField;
        for (const auto& [field, values] : item) {
            EXPECT_TRUE(!lastField || *lastField < field);
            lastField = field;
            EXPECT_EQ(QStringList(values.begin(), values.end()),
                QStringList(item.values(field).begin(), item.values(field).end()));
        }
    }
    ASSERT_EQ(walked, model);
    for (ItemID id : probes) {
        const auto expected = model.find(id);
        const bool held = expected != model.end();
        EXPECT_EQ(terms.contains(id), held) << id;
        EXPECT_EQ(terms.find(id) != terms.end(), held) << id;
        const auto bound = terms.lower_bound(id);
        const auto expectedBound = model.lower_bound(id);
        EXPECT_EQ(bound == terms.end(), expectedBound == model.end()) << id;
        if (bound != terms.end() && expectedBound != model.end()) {
            EXPECT_EQ(bound.id(), expectedBound->first) << id;
        }
        const ItemTerms item = terms.of(id);
        EXPECT_EQ(item.empty(), !held) << id;
        if (!held) {
            EXPECT_THROW(terms.at(id), std::out_of_range);
            continue;
        }
        for (TermField field : allTermFields) {
            const auto set = expected->second.find(field);
            const TermValues values = item.values(field);
            if (set == expected->second.end()) {
                EXPECT_TRUE(values.empty());
                EXPECT_FALSE(item.contains(field));
                EXPECT_THROW(item.at(field), std::out_of_range);
                continue;
            }
            ASSERT_EQ(values.size(), set->second.size());
            EXPECT_TRUE(std::equal(values.begin(), values.end(), set->second.begin()));
            EXPECT_EQ(values.toSet(), set->second);
            for (const QString& value : set->second)
                EXPECT_TRUE(values.contains(value));
            EXPECT_FALSE(values.contains(QStringLiteral("never held")));
        }
    }
}

// Texts whose std::set order is by UTF-16 code unit: case, accents, a surrogate pair, a prefix.
const QStringList texts { QStringLiteral("beach"), QStringLiteral("Beach"), QStringLiteral("\u00E9t\u00E9"),
    QStringLiteral("ete"), QStringLiteral("\U0001F30A"), QStringLiteral("\uFB01re"), QStringLiteral("b"),
    QStringLiteral("bea"), QString(), QStringLiteral("Zoo"), QStringLiteral("zoo"), QStringLiteral("  spaced ") };

TermSets randomSets(std::mt19937& random, int maxValues)
{
    TermSets sets;
    const int count = int(random() % std::uint32_t(maxValues + 1));
    for (int i = 0; i < count; ++i) {
        const auto field = allTermFields[random() % allTermFields.size()];
        sets[field].insert(texts[qsizetype(random() % std::uint32_t(texts.size()))]);
    }
    // Now and then a field held with no values, which reads as not held.
    if (random() % 8 == 0)
        sets[allTermFields[random() % allTermFields.size()]];
    return sets;
}

TEST(TermsByID, RandomEditsReadAsAMapOfSets)
{
    // Item counts and value counts that keep values inline (up to two), in the side array, and
    // moving between them, with enough replacements that the side array is compacted.
    for (const auto& [seed, idRange, maxValues] :
        std::vector<std::tuple<unsigned, ItemID, int>> { { 1, 20, 2 }, { 2, 60, 6 }, { 3, 400, 12 }, { 4, 3, 30 } }) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TermsByID terms;
        Model model;
        std::vector<ItemID> probes;
        for (ItemID id = 0; id <= idRange + 1; ++id)
            probes.push_back(id);
        for (int step = 0; step < 1500; ++step) {
            const ItemID id = 1 + ItemID(random() % std::uint32_t(idRange));
            switch (random() % 6) {
            case 0:
            case 1: {
                const TermSets sets = randomSets(random, maxValues);
                terms.assign(id, sets);
                model[id] = sets;
                break;
            }
            case 2: {
                Model changes;
                const int count = 1 + int(random() % 12);
                for (int i = 0; i < count; ++i)
                    changes[1 + ItemID(random() % std::uint32_t(idRange))] = randomSets(random, maxValues);
                terms.assign(changes);
                for (const auto& [changed, sets] : changes)
                    model[changed] = sets;
                break;
            }
            case 3:
                EXPECT_EQ(terms.erase(id), normalised(model).contains(id));
                model.erase(id);
                break;
            case 4: {
                const ItemID every = 2 + ItemID(random() % 5);
                const auto remove = [&](ItemID held) { return held % every == 0; };
                const Model held = normalised(model);
                const std::size_t expected = std::size_t(
                    std::count_if(held.begin(), held.end(), [&](const auto& entry) { return remove(entry.first); }));
                EXPECT_EQ(terms.eraseIf(remove), expected);
                std::erase_if(model, [&](const auto& entry) { return remove(entry.first); });
                break;
            }
            case 5: {
                // A copy reads the same and goes its own way.
                TermsByID copy = terms;
                EXPECT_TRUE(copy == terms);
                copy.assign(id, { { TermField::categories, { QStringLiteral("only in the copy") } } });
                EXPECT_FALSE(copy == terms);
                break;
            }
            }
            model = normalised(model);
            if (step % 50 == 0 || step == 1499)
                expectReads(terms, model, probes);
            if (::testing::Test::HasFailure())
                return;
        }
        // The same values built another way, in another text order, compare equal.
        TermsByID rebuilt;
        for (auto entry = model.rbegin(); entry != model.rend(); ++entry)
            rebuilt.assign(entry->first, entry->second);
        EXPECT_TRUE(rebuilt == terms);
        EXPECT_TRUE(TermsByID(model) == terms);
    }
}

TEST(TermsByID, AppendBuildsFromRowsInAnyValueOrder)
{
    // Rows as the store gives them: by item, fields and values in no order, a value twice.
    std::mt19937 random(7);
    Model model;
    TermsByID terms;
    for (ItemID id = 1; id <= 300; id += 1 + ItemID(random() % 3)) {
        std::vector<std::pair<TermField, QString>> rows;
        const int count = 1 + int(random() % 9);
        for (int i = 0; i < count; ++i) {
            rows.emplace_back(allTermFields[random() % allTermFields.size()],
                texts[qsizetype(random() % std::uint32_t(texts.size()))]);
            if (random() % 4 == 0)
                rows.push_back(rows.back());
        }
        std::shuffle(rows.begin(), rows.end(), random);
        for (const auto& [field, value] : rows) {
            terms.append(id, field, value);
            model[id][field].insert(value);
        }
    }
    expectReads(terms, model, { 0, 1, 2, 150, 299, 300, 301 });

    // Whole items carried over into a container with texts of its own, and into a copy that
    // shares this one's.
    TermsByID taken;
    TermsByID sharing = terms;
    sharing.eraseIf([](ItemID) { return true; });
    Model takenModel;
    for (const auto& [id, item] : terms) {
        if (id % 3 == 0) {
            taken.append(id, item);
            takenModel.emplace(id, model.at(id));
        }
    }
    TermsByID copied = TermsByID(terms);
    copied.eraseIf([](ItemID id) { return id % 3 != 0; });
    for (const auto& [id, item] : copied)
        sharing.append(id, item);
    expectReads(taken, takenModel, { 0, 3, 6, 7 });
    expectReads(sharing, takenModel, { 0, 3, 6, 7 });
    EXPECT_TRUE(taken == sharing);
}

TEST(TermsByID, EmptySetsLeaveNoEntry)
{
    TermsByID terms { { 4, { { TermField::people, {} } } },
        { 5, { { TermField::people, { QStringLiteral("Ana") } } } } };
    EXPECT_EQ(terms.size(), 1u);
    EXPECT_FALSE(terms.contains(4));
    terms.assign(5, { { TermField::keywords, {} } });
    EXPECT_TRUE(terms.empty());
    EXPECT_TRUE(terms == TermsByID());
    terms.assign(Model { { 1, {} }, { 2, { { TermField::keywords, { QStringLiteral("k") } } } } });
    EXPECT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms.at(2).at(TermField::keywords).size(), 1u);
}

} // namespace
} // namespace Trovella
