/*
 * Drives an advanced search bar, shown on its own without a catalogue window, against a session
 * holding three items. Most checks follow one path: a helper acts on a row's widgets as a user
 * would, the row writes to the session's query, and the test reads that query, the display list or
 * the rebuilt widgets. Text reaches the query after a pause, or at once with Return, so tests
 * either wait for it or press Return. Rule ids are the stable handle across edits, while rows and
 * editors are fetched again because a change may replace them. The name prompt is a recorded
 * callback, so no dialog blocks a test.
 */
#include "UiTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/DisplayList.h"
#include "app/ui/AdvancedSearchBar.h"
#include "app/ui/DebouncedTextField.h"
#include "app/ui/FileSizeField.h"
#include "app/ui/GroupHeaderRow.h"
#include "app/ui/GroupRowsView.h"
#include "app/ui/MainPane.h"
#include "app/ui/RuleActionButton.h"
#include "app/ui/RuleRow.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/SelectionReadoutBar.h"
#include "BranwickUI/SuggestingTextField.h"

#include "Branwick/RuleValueText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Trovella;
using Branwick::MediaQuery;
using Branwick::QueryField;
using Branwick::QueryGroup;
using Branwick::QueryNode;
using Branwick::QueryOperator;
using Branwick::QueryRule;
using Branwick::QueryValue;
using Field = QueryField::Case;

namespace {

// Owns the session, the bar and the scripted prompt for one test. The helpers look widgets up at
// each call instead of keeping pointers, since editing a rule can swap its value editor.
class AdvancedSearchBarTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        // The order matters: the session gets its items and its visible search first, so the bar
        // is built over a query that already exists.
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, 3);
        search().setAdvancedSearchVisible(true);
        // Stands in for the name prompt: it notes what was asked and returns promptAnswer at once.
        // The parent widget and the third argument are ignored.
        bar = std::make_unique<AdvancedSearchBar>(*session,
            [this](QWidget*, const QString& message, const QString&, const QString& proposed, const QString& confirm) {
                prompts.push_back({ message, proposed, confirm });
                return promptAnswer;
            });
        bar->resize(900, 300);
        // Child widgets report isVisible() as false until their parent is shown, so the visibility
        // checks in the tests depend on this.
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    }
    void TearDown() override
    {
        // The bar was given the session by reference, so it has to go first.
        bar.reset();
        session.reset();
    }

    AdvancedSearch& search() { return session->advancedSearch(); }
    // Refers to the session's own optional, so each call sees the current query. Tests check that
    // it holds one before reading through it.
    const std::optional<MediaQuery>& query() { return search().advancedQuery(); }
    std::vector<RuleRow*> rows() { return bar->rows()->ruleRows(); }
    // Uses at(), so a missing row throws and fails the test instead of reading past the end.
    RuleRow* row(std::size_t index) { return rows().at(index); }
    // Finds the index-th descendant of type T in the rule's value editor, in child order. Gives
    // null both when the operator has no editor and when there are too few such parts, so callers
    // can test for absence.
    template <class T> T* editorPart(RuleRow* rule, int index = 0)
    {
        if (!rule->valueEditor())
            return nullptr;
        const QList<T*> parts = rule->valueEditor()->findChildren<T*>();
        return index < parts.size() ? parts[index] : nullptr;
    }
    // Triggers the field menu's action with this title. Only the top level is searched, so entries
    // of the metadata submenu are not found. FAIL leaves this helper alone; the calling test runs
    // on.
    void chooseField(RuleRow* rule, const QString& title)
    {
        for (QAction* action : rule->fieldMenu()->actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no field " << title.toStdString();
    }
    void chooseOperator(RuleRow* rule, const QString& title)
    {
        const int index = rule->operatorMenu()->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        rule->operatorMenu()->setCurrentIndex(index);
        // Changing the index in code does not emit activated, which Qt keeps for a user's choice,
        // so the signal is sent by hand.
        Q_EMIT rule->operatorMenu()->activated(index);
    }
    void click(RuleActionButton* button, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(button, Qt::LeftButton, modifiers);
        // Delivers what the click has queued. Deferred deletions are not among it, which is why
        // some tests flush those themselves.
        QCoreApplication::processEvents();
    }
    // The field's wait has ended and what it hands on has landed.
    void waitForDebounce()
    {
        UiTest::waitPastTimersOf(DebouncedTextField::delayMilliseconds);
        UiTest::waitPastQueuedEvents();
    }

    // One call of the prompt, with the texts that the tests compare.
    struct Prompt {
        QString message, proposed, confirm;
    };
    std::vector<Prompt> prompts;
    // Empty by default, which the bar takes as a cancelled prompt. A test sets a name to confirm
    // it.
    std::optional<QString> promptAnswer;
    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<AdvancedSearchBar> bar;
};

TEST_F(AdvancedSearchBarTest, ShowsASeededQueryWithOneFixedRule)
{
    ASSERT_TRUE(query());
    EXPECT_TRUE(query()->isBlank());
    EXPECT_EQ(bar->matchMenu()->currentText(), QStringLiteral("all"));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(row(0)->fieldButton()->text(), QStringLiteral("Name"));
    EXPECT_EQ(row(0)->operatorMenu()->currentText(), QStringLiteral("contains"));
    EXPECT_NE(editorPart<DebouncedTextField>(row(0)), nullptr);
    // The only rule cannot be removed; the button appears once there is a second row.
    EXPECT_FALSE(row(0)->removeButton()->isVisible());
    // A blank query has nothing worth saving, so the button stays off until a value is written.
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    EXPECT_EQ(bar->saveButton()->text(), QStringLiteral("Save as Smart Album\u2026"));
    EXPECT_FALSE(bar->cancelButton()->isVisible());
    EXPECT_FALSE(bar->editingLabel()->isVisible());

    // Clearing the query elsewhere seeds a new one at once.
    session->displayList().clearFilters();
    ASSERT_TRUE(query());
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(AdvancedSearchBarTest, TypingReachesTheQueryAfterThePauseAndTheFieldStays)
{
    RuleRow* first = row(0);
    auto* field = editorPart<DebouncedTextField>(first);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("IMG_1"));
    EXPECT_TRUE(query()->isBlank()) << "not before the pause";
    ASSERT_TRUE(UiTest::waitUntil([&] { return !query()->isBlank(); }));
    // The rule keeps this id while its value changes, so later lookups reach the same rule.
    const QUuid id = query()->root.nodes.front().id();
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::string(QStringLiteral("IMG_1")));
    // Only one of the three items has a name containing IMG_1, which shows that the query filters
    // the list.
    EXPECT_EQ(session->displayList().size(), 1u);
    EXPECT_TRUE(bar->saveButton()->isEnabled());
    // The row and its field are the same widgets, still being typed into.
    EXPECT_EQ(row(0), first);
    EXPECT_EQ(editorPart<DebouncedTextField>(first), field);
    EXPECT_EQ(field->text(), QStringLiteral("IMG_1"));

    // Return writes at once.
    QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace turns IMG_1 into IMG_, and the check below follows without any wait, so Return
    // must have skipped the pause.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::string(QStringLiteral("IMG_")));
}

TEST_F(AdvancedSearchBarTest, AddsRulesAndNestedGroupsAndRemovesTheLastRow)
{
    click(row(0)->addButton());
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_TRUE(row(0)->removeButton()->isVisible());
    EXPECT_TRUE(row(1)->removeButton()->isVisible());

    // Alt on the top line's add button: a nested group at the top, indented by 24.
    click(bar->addButton(), Qt::AltModifier);
    ASSERT_EQ(bar->rows()->headerRows().size(), 1u);
    GroupHeaderRow* header = bar->rows()->headerRows().front();
    EXPECT_EQ(header->matchMenu()->currentText(), QStringLiteral("all"));
    EXPECT_EQ(header->layout()->contentsMargins().left(), 24);
    // The new group brings a rule of its own: two rows before, three now. It comes first, so row 0
    // is the nested rule and row 1 an unindented one.
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(row(0)->layout()->contentsMargins().left(), 24);
    EXPECT_EQ(row(1)->layout()->contentsMargins().left(), 0);

    // "any" in the group header reaches the group.
    header->matchMenu()->setCurrentIndex(1);
    // Index 1 is "any", which the group stores as matchAll being false.
    Q_EMIT header->matchMenu()->activated(1);
    EXPECT_FALSE(query()->root.nodes.front().group()->matchAll);

    // Removing the group takes its rule; removing the other rows leaves one new rule.
    click(header->removeButton());
    // Processing events leaves deferred deletions pending, so they are forced here to clear out
    // discarded widgets before rows are counted and clicked again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_TRUE(bar->rows()->headerRows().empty());
    click(row(0)->removeButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(rows().size(), 1u);
    // Kept to tell a replaced rule from a surviving one: a row is added, then both are removed,
    // and the id found afterwards must differ from this one.
    const QUuid last = query()->root.nodes.front().id();
    click(row(0)->addButton());
    click(row(1)->removeButton());
    click(row(0)->removeButton());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NE(query()->root.nodes.front().id(), last);
    EXPECT_FALSE(row(0)->removeButton()->isVisible());
}

// Walks one rule through several fields and operators. The steps build on each other, as each
// change starts from the operator and values the previous one left.
TEST_F(AdvancedSearchBarTest, TheFieldAndOperatorDecideTheValueEditor)
{
    RuleRow* rule = row(0);
    chooseField(rule, QStringLiteral("Width"));
    EXPECT_EQ(rule->fieldButton()->text(), QStringLiteral("Width"));
    EXPECT_EQ(rule->operatorMenu()->currentText(), QStringLiteral("="));
    auto* number = editorPart<DebouncedTextField>(rule);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text(), QStringLiteral("0"));
    // The comma is read as a decimal mark: 2,5 is stored as 2.5 and written back to the field with
    // a point.
    QTest::keyClicks(number, QStringLiteral("2,5"));
    QTest::keyClick(number, Qt::Key_Return);
    const QUuid id = query()->root.nodes.front().id();
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::number(2.5)) << number->text().toStdString();
    EXPECT_EQ(number->text(), QStringLiteral("2.5"));

    chooseOperator(rule, QStringLiteral("between"));
    EXPECT_NE(editorPart<DebouncedTextField>(rule, 1), nullptr);
    // The second bound is still unset, so its field is empty and not 0. Filling in 10 must leave
    // the first bound at 2.5.
    EXPECT_EQ(editorPart<DebouncedTextField>(rule, 1)->text(), QString());
    QTest::keyClicks(editorPart<DebouncedTextField>(rule, 1), QStringLiteral("10"));
    QTest::keyClick(editorPart<DebouncedTextField>(rule, 1), Qt::Key_Return);
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::number(2.5));
    EXPECT_EQ(query()->root.rule(id)->secondValue, QueryValue::number(10));

    chooseOperator(rule, QStringLiteral("exists"));
    // An operator that takes no value has no editor at all, so valueEditor() is null here.
    EXPECT_EQ(rule->valueEditor(), nullptr);
    chooseField(rule, QStringLiteral("Geolocation"));
    EXPECT_EQ(rule->operatorMenu()->count(), 2);
    EXPECT_EQ(rule->valueEditor(), nullptr);

    // exists is a date operator too, so it stays.
    chooseField(rule, QStringLiteral("Capture date"));
    EXPECT_EQ(rule->operatorMenu()->currentText(), QStringLiteral("exists"));
    chooseOperator(rule, QStringLiteral("within last"));
    ASSERT_NE(editorPart<QComboBox>(rule), nullptr);
    EXPECT_EQ(editorPart<QComboBox>(rule)->currentText(), QStringLiteral("months"));
    chooseOperator(rule, QStringLiteral("between"));
    EXPECT_EQ(rule->valueEditor()->findChildren<QDateEdit*>().size(), 2);
    // The 10 stored as the second bound for Width is gone by now. Both pickers show a date, but
    // showing one does not write it.
    EXPECT_EQ(query()->root.rule(id)->secondValue, std::nullopt);

    chooseField(rule, QStringLiteral("Rating"));
    chooseOperator(rule, QStringLiteral("between"));
    ASSERT_NE(editorPart<QComboBox>(rule, 1), nullptr);
    // Three and five stars are what the menus display to begin with; the second is not in the rule
    // until it is chosen.
    EXPECT_EQ(editorPart<QComboBox>(rule, 0)->currentText(), QStringLiteral("\u2605\u2605\u2605"));
    EXPECT_EQ(editorPart<QComboBox>(rule, 1)->currentText(), QStringLiteral("\u2605\u2605\u2605\u2605\u2605"));
    EXPECT_EQ(query()->root.rule(id)->secondValue, std::nullopt);

    chooseField(rule, QStringLiteral("Album"));
    ASSERT_NE(editorPart<QComboBox>(rule), nullptr);
    // With no album chosen, the menu shows a dash.
    EXPECT_EQ(editorPart<QComboBox>(rule)->currentText(), QStringLiteral("\u2014"));

    // The metadata keys follow the aliases in a submenu.
    ASSERT_NE(rule->fieldMenu()->actions().back()->menu(), nullptr);
    EXPECT_EQ(rule->fieldMenu()->actions().back()->text(), QStringLiteral("Metadata"));
}

TEST_F(AdvancedSearchBarTest, DatePeriodAndLabelEditorsWriteTheRule)
{
    RuleRow* rule = row(0);
    const QUuid id = query()->root.nodes.front().id();
    // Copies the rule as it is now, so each check reads the latest stored state.
    auto stored = [&] { return *query()->root.rule(id); };
    // Turns a stored date into a local calendar day, the form the pickers use. A missing value or
    // one of another kind gives an invalid QDate, so the comparison fails instead of crashing.
    auto dayOf = [](const std::optional<QueryValue>& value) {
        const std::optional<Branwick::Date> date = value ? value->asDate() : std::nullopt;
        return date ? QDateTime::fromSecsSinceEpoch(qint64(date->secondsSince1970)).date() : QDate();
    };
    auto choose = [](QComboBox* menu, int index) {
        menu->setCurrentIndex(index);
        Q_EMIT menu->activated(index);
    };

    chooseField(rule, QStringLiteral("Capture date"));
    chooseOperator(rule, QStringLiteral("before"));
    ASSERT_NE(editorPart<QDateEdit>(rule), nullptr);
    editorPart<QDateEdit>(rule)->setDate(QDate(2024, 5, 6));
    EXPECT_EQ(dayOf(stored().value), QDate(2024, 5, 6));

    // The date stays until a unit or a count is chosen.
    chooseOperator(rule, QStringLiteral("within last"));
    EXPECT_EQ(dayOf(stored().value), QDate(2024, 5, 6));
    ASSERT_NE(editorPart<DebouncedTextField>(rule), nullptr);
    // The stored value is still a date and not a period, so there is no count to show.
    EXPECT_EQ(editorPart<DebouncedTextField>(rule)->text(), QString());
    choose(editorPart<QComboBox>(rule), 1);
    // Choosing a unit with the count left empty counts as one: index 1 gives a period of 1 week.
    EXPECT_EQ(stored().value, QueryValue::period(1, Branwick::PeriodUnit::weeks));
    // Zero, a negative, a word and a number too large for 64 bits are all turned down, and the
    // stored 1 week stays.
    for (const char* refused : { "0", "-3", "two", "99999999999999999999" }) {
        auto* count = editorPart<DebouncedTextField>(rule);
        count->clear();
        QTest::keyClicks(count, QString::fromLatin1(refused));
        QTest::keyClick(count, Qt::Key_Return);
        EXPECT_EQ(stored().value, QueryValue::period(1, Branwick::PeriodUnit::weeks)) << refused;
    }
    auto* count = editorPart<DebouncedTextField>(rule);
    count->clear();
    // A leading plus sign is accepted, so this is stored as 4 weeks.
    QTest::keyClicks(count, QStringLiteral("+4"));
    QTest::keyClick(count, Qt::Key_Return);
    EXPECT_EQ(stored().value, QueryValue::period(4, Branwick::PeriodUnit::weeks));

    // Between: the second picker shows today and writes only when a date is picked.
    chooseOperator(rule, QStringLiteral("between"));
    const QList<QDateEdit*> pickers = rule->valueEditor()->findChildren<QDateEdit*>();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[1]->date(), QDate::currentDate());
    EXPECT_EQ(stored().secondValue, std::nullopt);
    pickers[0]->setDate(QDate(2023, 1, 2));
    pickers[1]->setDate(QDate(2023, 3, 4));
    EXPECT_EQ(dayOf(stored().value), QDate(2023, 1, 2));
    EXPECT_EQ(dayOf(stored().secondValue), QDate(2023, 3, 4));

    chooseField(rule, QStringLiteral("Label"));
    ASSERT_NE(editorPart<QComboBox>(rule), nullptr);
    EXPECT_EQ(editorPart<QComboBox>(rule)->count(), 9);
    choose(editorPart<QComboBox>(rule), 2);
    // The third entry, index 2, is stored as the number 3.
    EXPECT_EQ(stored().value, QueryValue::number(3));
}

TEST_F(AdvancedSearchBarTest, FileSizesAreTypedInTheChosenUnit)
{
    RuleRow* rule = row(0);
    chooseField(rule, QStringLiteral("File size"));
    auto* size = editorPart<FileSizeField>(rule);
    ASSERT_NE(size, nullptr);
    size->chooseUnit(Branwick::FileSizeUnit::megabytes);
    QTest::keyClicks(size->numberField(), QStringLiteral("1,5"));
    QTest::keyClick(size->numberField(), Qt::Key_Return);
    const QUuid id = query()->root.nodes.front().id();
    // Units are decimal: 1.5 megabytes are 1,500,000 bytes.
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::number(1500000));
    EXPECT_EQ(size->numberField()->text(), QStringLiteral("1.5"));
    size->chooseUnit(Branwick::FileSizeUnit::kilobytes);
    // A new unit keeps the typed number and rewrites the size at once, without Return: 1.5
    // kilobytes are 1,500 bytes.
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::number(1500));
    EXPECT_EQ(size->numberField()->text(), QStringLiteral("1.5"));
}

TEST_F(AdvancedSearchBarTest, TagRulesCompleteFromTheCatalogueTags)
{
    const auto store = session->store();
    // The tag is written straight to the store. get() waits for the job and rethrows its error, so
    // the reload below is sure to find the tag.
    store
        ->submit([](CatalogueStore& s) {
            s.setTags({ { s.loadItems().front().id, { Branwick::FinderTag { QStringLiteral("Holiday"), 0 } } } });
        })
        .get();
    bool reloaded = false;
    // The flag is set whether or not an error is passed; the suggestions checked below show that
    // the tag really arrived.
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    RuleRow* rule = row(0);
    chooseField(rule, QStringLiteral("Tag"));
    auto* field = editorPart<BranwickUI::SuggestingTextField>(rule);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->suggestions(), QStringList { QStringLiteral("Holiday") });
    // Only the last of quick commits is written, after the pause.
    Q_EMIT field->committed(QStringLiteral("Hol"));
    Q_EMIT field->committed(QStringLiteral("Holiday"));
    const QUuid id = query()->root.nodes.front().id();
    // Neither commit has been written yet: the value is still the empty string.
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::string({}));
    ASSERT_TRUE(UiTest::waitUntil([&] { return !query()->isBlank(); }));
    EXPECT_EQ(query()->root.rule(id)->value, QueryValue::string(QStringLiteral("Holiday")));
    EXPECT_EQ(session->displayList().size(), 1u);
}

TEST_F(AdvancedSearchBarTest, SavesTheSearchUnderThePromptedName)
{
    // Sets the query directly, without typing, so there is no pause to wait for before saving.
    session->displayList().setAdvancedQuery(MediaQuery(1,
        QueryGroup(QUuid::createUuid(), true,
            { QueryRule(QUuid::createUuid(), QueryField(Field::name), QueryOperator::contains,
                QueryValue::string(QStringLiteral("IMG_2"))) })));
    ASSERT_TRUE(bar->saveButton()->isEnabled());

    // Cancelling the prompt changes nothing.
    bar->saveButton()->click();
    // promptAnswer is still unset here, so the prompt was asked but counts as cancelled.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].message, QStringLiteral("New Smart Album"));
    EXPECT_EQ(prompts[0].proposed, QStringLiteral("New Smart Album"));
    EXPECT_EQ(prompts[0].confirm, QStringLiteral("Save"));
    EXPECT_TRUE(search().isAdvancedSearchVisible());

    promptAnswer = QStringLiteral("Second");
    bar->saveButton()->click();
    // The album is not there as soon as the click returns, so the test waits for it to show up in
    // the session.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !session->albums().empty(); }));
    EXPECT_EQ(session->albums().back().name, QStringLiteral("Second"));
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    // Saving closes the search and moves to the new album, whose rule matches one item, so the
    // list keeps its size of 1.
    EXPECT_EQ(session->activeAlbumID(), session->albums().back().id);
    EXPECT_EQ(session->displayList().size(), 1u);
}

TEST_F(AdvancedSearchBarTest, EditingASmartAlbumOffersCancelAndSave)
{
    const MediaQuery rules(1,
        QueryGroup(QUuid::createUuid(), true,
            { QueryRule(QUuid::createUuid(), QueryField(Field::name), QueryOperator::contains,
                QueryValue::string(QStringLiteral("IMG"))) }));
    const auto store = session->store();
    const std::int64_t id
        = store
              ->submit([&](CatalogueStore& s) {
                  // A smart album stores its rules as JSON text, so the query is converted before
                  // it goes into the store.
                  return s.createSmartAlbum(QStringLiteral("Fruit"), *AdvancedSearch::queryJSONText(rules)).id;
              })
              .get();
    bool reloaded = false;
    session->reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    search().editSmartAlbumQuery(id);
    EXPECT_TRUE(bar->cancelButton()->isVisible());
    EXPECT_EQ(bar->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(bar->saveButton()->isEnabled());
    EXPECT_EQ(bar->editingLabel()->text(), QStringLiteral("\u2014 editing \u201CFruit\u201D"));
    EXPECT_TRUE(bar->editingLabel()->isVisible());

    // A locked catalogue cannot take the changed rules, so Save turns off; the second toggle
    // unlocks it for the steps below.
    session->toggleLock();
    EXPECT_FALSE(bar->saveButton()->isEnabled());
    session->toggleLock();

    bar->cancelButton()->click();
    EXPECT_FALSE(search().isAdvancedSearchVisible());
    // Cancelling goes back to the album that was being edited, and no name is asked for.
    EXPECT_EQ(session->activeAlbumID(), id);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(AdvancedSearchBarTest, ShowsADeeplyNestedStoredQuery)
{
    // A query read from a catalogue may nest far deeper than the bar itself would.
    QueryGroup inner(QUuid::createUuid(), false,
        { QueryRule(QUuid::createUuid(), QueryField(Field::rating), QueryOperator::equals, QueryValue::number(1e300)),
            QueryRule(QUuid::createUuid(), QueryField(Field::label), QueryOperator::is, QueryValue::string({})),
            QueryRule(QUuid::createUuid(), QueryField(Field::captureDate), QueryOperator::before,
                QueryValue::dateSinceReferenceDate(1e300)),
            QueryRule(QUuid::createUuid(), QueryField(Field::name), QueryOperator::greater, QueryValue::number(1)) });
    // The innermost group is one level, and each pass wraps it in another, so the result is
    // maximumDepth groups deep below the root. With a maximum of 3 there would be two passes and
    // rules inside three groups. The empty group beside each level adds no rule row, so four rows
    // are expected.
    for (int level = 1; level < QueryGroup::maximumDepth; ++level)
        inner = QueryGroup(QUuid::createUuid(), true, { QueryNode(inner), QueryGroup(QUuid::createUuid(), true, {}) });
    session->displayList().setAdvancedQuery(MediaQuery(1, QueryGroup(QUuid::createUuid(), true, { inner })));
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(row(0)->layout()->contentsMargins().left(), QueryGroup::maximumDepth * GroupRowsView::indentPerLevel);
    // Values no editor could have written show no entry instead of a wrong one.
    EXPECT_EQ(editorPart<QComboBox>(row(0))->currentIndex(), -1);
    // A label value that is text and not a number falls back to the first entry.
    EXPECT_EQ(editorPart<QComboBox>(row(1))->currentIndex(), 0);
    // A date too far off for the calendar shows today instead.
    EXPECT_EQ(editorPart<QDateEdit>(row(2))->date(), QDate::currentDate());
    // The name field does not offer this operator, so nothing is selected in the menu.
    EXPECT_EQ(row(3)->operatorMenu()->currentIndex(), -1);
    // Alt-adding next to the deepest rule adds a rule, and removing works at that depth.
    click(row(0)->addButton(), Qt::AltModifier);
    // Alt would normally nest a group, but these rules already sit at the maximum depth, so one
    // plain rule is added: four rows become five.
    EXPECT_EQ(rows().size(), 5u);
    click(row(0)->removeButton());
    EXPECT_EQ(rows().size(), 4u);
}

} // namespace
