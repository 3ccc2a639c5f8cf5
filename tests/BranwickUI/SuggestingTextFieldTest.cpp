/*
 * Checks the ranking and completion of suggestions as plain functions over string lists, then the
 * text field that offers them to someone typing. The field's tests run in a shown, active window,
 * send it keys, clicks and focus changes, and read its text, its list and the texts it commits
 * through a signal spy. Focus has to be in the field before keys mean anything, so most of them
 * begin with focusField(). After a pick from the list they let the event loop run before counting
 * commits, while commits made by Return or by leaving the field are read at once.
 */
#include "ToolkitTestSupport.h"

#include "BranwickUI/SuggestingTextField.h"
#include "BranwickUI/SuggestionRanking.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cctype>

namespace {

namespace Ranking = BranwickUI::SuggestionRanking;

// The order matters: tests name entries by index, with "Skyline" at 2 and "Red" at 3. "Blue sky"
// stands first although it only contains "sky", so ranking has to move it behind the entries that
// begin with it.
const QStringList colours { QStringLiteral("Blue sky"), QStringLiteral("sky"), QStringLiteral("Skyline"),
    QStringLiteral("Red") };

struct RankCase {
    const char* query;
    QStringList expected;
};

class SuggestionRank : public testing::TestWithParam<RankCase> { };

TEST_P(SuggestionRank, BeginningFirstThenContaining)
{
    EXPECT_EQ(Ranking::rank(colours, QString::fromUtf8(GetParam().query)), GetParam().expected) << GetParam().query;
}

// Within each group the owner's order is kept. No entry begins with "e" and three contain it, so
// they come back as they stand in the list. The space in " sky" is ignored here, unlike in
// completion.
INSTANTIATE_TEST_SUITE_P(Queries, SuggestionRank,
    testing::Values(RankCase { " sky", { "sky", "Skyline", "Blue sky" } }, // "Blue sky" only contains it
        RankCase { "SKY", { "sky", "Skyline", "Blue sky" } }, // capitals rank like lower case
        RankCase { "", colours }, RankCase { "  \t ", colours }, // blank offers everything, in order
        RankCase { "b", { "Blue sky" } }, // begins and contains: offered once
        RankCase { "e", { "Blue sky", "Skyline", "Red" } }, RankCase { "green", {} }));

// An expected std::nullopt means that no suggestion begins with the typed text. That differs from
// a completion that adds nothing, as when all of "Beach" is typed and "Beach" comes back.
struct CompletionCase {
    const char* label;
    QStringList suggestions;
    const char* typed;
    std::optional<QString> expected;
};

class SuggestionCompletion : public testing::TestWithParam<CompletionCase> { };

// The letters typed stay as typed: values differing only in letter case are different values.
TEST_P(SuggestionCompletion, AddsTheRestOfTheFirstBeginningSuggestion)
{
    const CompletionCase& c = GetParam();
    EXPECT_EQ(Ranking::completion(c.suggestions, QString::fromUtf8(c.typed)), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Typed, SuggestionCompletion,
    testing::Values(CompletionCase { "capitals", colours, "SK", QStringLiteral("SKy") },
        CompletionCase { "first in the owner's order", colours, "skyl", QStringLiteral("skyline") },
        CompletionCase { "the rest keeps its own case", { "beach", "Blue sky" }, "Bl", QStringLiteral("Blue sky") },
        CompletionCase { "typed in another case", { "beach" }, "Bea", QStringLiteral("Beach") },
        CompletionCase { "whole value in another case", { "beach" }, "Beach", QStringLiteral("Beach") },
        CompletionCase {
            "lower-casing that lengthens", { "\u0130stanbul" }, "i\u0307s", QStringLiteral("i\u0307stanbul") },
        CompletionCase { "lower-casing that lengthens, typed short", { "\u0130zmir" }, "i", QStringLiteral("izmir") },
        CompletionCase { "nothing begins with it", colours, "green", std::nullopt },
        CompletionCase { "empty", colours, "", std::nullopt },
        // The typed text is not trimmed, so a leading space begins nothing.
        CompletionCase { "leading space", colours, " sk", std::nullopt }),
    [](const testing::TestParamInfo<CompletionCase>& info) {
        // Test names may hold only letters, digits and underscores, so the spaces, commas and
        // apostrophes of the labels become underscores. Labels must still differ after that. The
        // cast is needed because std::isalnum is undefined for negative values.
        std::string name;
        for (char c : std::string(info.param.label))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(SuggestionEntries, IndexOfIgnoresCase)
{
    // The typed text is not trimmed, so a leading space begins nothing.
    EXPECT_EQ(Ranking::indexOf(colours, QStringLiteral("SKYLINE")), 2);
    // Only a whole entry counts: "sk" begins two of them and is still not found.
    EXPECT_EQ(Ranking::indexOf(colours, QStringLiteral("sk")), -1);
}

// A field with an ordinary line edit beside it to take the focus away, in an active window.
class SuggestingTextFieldTest : public testing::Test {
protected:
    // Checks here are EXPECT, not ASSERT, because ASSERT returns from the function and cannot be
    // used in a constructor.
    SuggestingTextFieldTest()
    {
        auto* layout = new QVBoxLayout(&window);
        field = new BranwickUI::SuggestingTextField(&window);
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        field->setSuggestions(colours);
        window.show();
        window.activateWindow();
        // A widget has the focus only while its window is active; without this the waits for focus
        // would run out.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Tests start with the field not being edited.
        other->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(ToolkitTest::waitUntil([&] { return other->hasFocus(); }));
    }

    // A list left open would receive the next test's keys, since press() prefers an open popup.
    // This body runs before the window member is destroyed.
    ~SuggestingTextFieldTest() override
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->hide();
    }

    // A failed ASSERT in here leaves only this helper; the calling test carries on.
    void focusField()
    {
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(ToolkitTest::waitUntil([&] { return field->hasFocus(); }));
    }

    // Keys go where the application sends them: to the open list while there is one.
    void press(Qt::Key key, const QString& text = QString())
    {
        // The target is looked up again for the release, because the press may have opened or
        // closed the list. Events are sent, not posted, so the press has been handled by the time
        // the release is built.
        QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : field;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(
            QApplication::activePopupWidget() ? QApplication::activePopupWidget() : field, &release);
    }

    // Qt's key codes for letters are their upper-case code points, so "s" goes out as Qt::Key_S
    // with the text "s". The letter case that the field sees comes from the text alone.
    void type(const QString& text)
    {
        for (QChar c : text)
            press(Qt::Key(c.toUpper().unicode()), QString(c));
    }

    // The spy keeps one argument list for each emission, so the texts come out in the order of the
    // commits, with repeats kept.
    QStringList committedTexts(const QSignalSpy& spy) const
    {
        QStringList texts;
        for (const QList<QVariant>& arguments : spy)
            texts.append(arguments.at(0).toString());
        return texts;
    }

    // Owns the field and the line edit as their parent, so the two pointers below are not deleted
    // by hand.
    QWidget window;
    BranwickUI::SuggestingTextField* field;
    QLineEdit* other;
};

TEST_F(SuggestingTextFieldTest, TypingNarrowsTheListAndCompletesInline)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    focusField();
    // The first suggestion beginning with "s" is "sky". Its rest is added and selected, so that
    // the next key typed replaces it.
    type(QStringLiteral("s"));
    EXPECT_EQ(field->text(), QStringLiteral("sky"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ky"));
    EXPECT_EQ(field->matches(), (QStringList { "sky", "Skyline", "Blue sky" }));
    EXPECT_TRUE(field->isListVisible());

    // Typing over the completed rest keeps completing; what was typed keeps its letter case.
    type(QStringLiteral("kyL"));
    // "skyL" as typed, then "ine" taken from "Skyline".
    EXPECT_EQ(field->text(), QStringLiteral("skyLine"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ine"));
    EXPECT_EQ(field->matches(), QStringList { "Skyline" });

    // Deleting never brings the completion back.
    press(Qt::Key_Backspace);
    // The first Backspace only removes the selected "ine"; the second removes the typed "L". "sky"
    // also begins "Skyline", yet nothing is added.
    EXPECT_EQ(field->text(), QStringLiteral("skyL"));
    press(Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("sky"));
    EXPECT_TRUE(committed.isEmpty());
}

TEST_F(SuggestingTextFieldTest, AcceptingACompletionCommitsTheLettersAsTyped)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    field->setSuggestions({ QStringLiteral("beach"), QStringLiteral("Red") });
    focusField();
    // keyClicks() sends to the field itself even while the list is open, whereas the Return below
    // goes to the open list.
    QTest::keyClicks(field, QStringLiteral("Bea"));
    EXPECT_EQ(field->text(), QStringLiteral("Beach"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ch"));
    press(Qt::Key_Return);
    // The suggestion is "beach". Accepting the completion must not swap the typed capital for the
    // suggestion's own letter.
    EXPECT_EQ(committedTexts(committed), QStringList { "Beach" });
}

TEST_F(SuggestingTextFieldTest, ArrowsMoveThroughTheListAndPickEachEntry)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    focusField();
    field->setText(QStringLiteral("Skyline"));
    press(Qt::Key_Down);
    ASSERT_TRUE(field->isListVisible());
    // Opening highlights the entry equal to the text, which is no pick.
    EXPECT_EQ(field->currentEntry(), 2);
    // Gives a commit that might be on its way the time to arrive, so that the empty check means
    // something.
    ToolkitTest::spin();
    EXPECT_TRUE(committed.isEmpty());

    press(Qt::Key_Down);
    EXPECT_EQ(field->currentEntry(), 3);
    press(Qt::Key_Down); // the last entry holds
    EXPECT_EQ(field->currentEntry(), 3);
    // All four entries fit in one page, so the jump goes from the last to the first.
    press(Qt::Key_PageUp);
    EXPECT_EQ(field->currentEntry(), 0);
    press(Qt::Key_Up);
    EXPECT_EQ(field->currentEntry(), 0);
    ToolkitTest::spin();
    // Four keys were pressed since the list opened, but only the two that moved to another entry
    // commit.
    EXPECT_EQ(committedTexts(committed), (QStringList { "Red", "Blue sky" }));
    EXPECT_EQ(field->text(), QStringLiteral("Blue sky"));

    // Return after a pick only closes the list.
    press(Qt::Key_Return);
    EXPECT_FALSE(field->isListVisible());
    ToolkitTest::spin();
    EXPECT_EQ(committed.count(), 2);
}

TEST_F(SuggestingTextFieldTest, EscapeClosesAndReturnEndsEditing)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    focusField();
    type(QStringLiteral("re"));
    ASSERT_TRUE(field->isListVisible());
    press(Qt::Key_Escape);
    EXPECT_FALSE(field->isListVisible());
    // Escape closes the list without committing and leaves the completed text for Return to
    // commit.
    EXPECT_TRUE(committed.isEmpty());
    press(Qt::Key_Return);
    // The completed "Red" as typed: "re", then its rest.
    EXPECT_EQ(committedTexts(committed), QStringList { "red" });
}

TEST_F(SuggestingTextFieldTest, ClickingAnEntryCommitsExactlyIt)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    focusField();
    type(QStringLiteral("sk"));
    ASSERT_TRUE(field->isListVisible());
    QListView* list = field->listView();
    // The list is narrowed to "sky", "Skyline" and "Blue sky", so row 2 is "Blue sky", although
    // index 2 of the full list is "Skyline".
    const QRect entry = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    EXPECT_FALSE(field->isListVisible());
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return !committed.isEmpty(); }));
    // Exactly one commit: the half-typed "sky" must not be committed as well when the click takes
    // over.
    EXPECT_EQ(committedTexts(committed), QStringList { "Blue sky" });
    EXPECT_EQ(field->text(), QStringLiteral("Blue sky"));
}

TEST_F(SuggestingTextFieldTest, LeavingTheFieldCommitsOnceEvenUnchanged)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    field->setValue(QStringLiteral("Red"));
    focusField();
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return other->hasFocus(); }));
    EXPECT_EQ(committedTexts(committed), QStringList { "Red" });

    focusField();
    press(Qt::Key_Return);
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return other->hasFocus(); }));
    // One commit came from the first visit and one from Return. Leaving after Return adds no
    // third.
    EXPECT_EQ(committed.count(), 2);
}

TEST_F(SuggestingTextFieldTest, CommitsWhileTypingWhenAsked)
{
    QSignalSpy committed(field, &BranwickUI::SuggestingTextField::committed);
    field->setCommitsWhileTyping(true);
    focusField();
    type(QStringLiteral("gr"));
    // No suggestion contains "g", so nothing is completed and each key commits just the letters
    // typed so far.
    EXPECT_EQ(committedTexts(committed), (QStringList { "g", "gr" }));
}

TEST_F(SuggestingTextFieldTest, OwnerValueWaitsUntilEditingEnds)
{
    field->setValue(QStringLiteral("Red"));
    EXPECT_EQ(field->text(), QStringLiteral("Red"));
    // The owner answers a commit with its own value, as the annotation editor does.
    QObject::connect(field, &BranwickUI::SuggestingTextField::committed, field,
        [this](const QString&) { field->setValue(QStringLiteral("Stored")); });

    focusField();
    field->selectAll();
    type(QStringLiteral("gre"));
    // Arrives in the middle of editing and must not overwrite what is being typed.
    field->setValue(QStringLiteral("Older"));
    EXPECT_EQ(field->text(), QStringLiteral("gre"));

    // A new suggestion list is ranked against what is being typed.
    field->setSuggestions({ QStringLiteral("Green"), QStringLiteral("Grey"), QStringLiteral("Red") });
    EXPECT_EQ(field->matches(), (QStringList { "Green", "Grey" }));

    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ToolkitTest::waitUntil([&] { return other->hasFocus(); }));
    // Leaving commits "gre" and the owner answers "Stored". That answer wins over the typed text
    // and over "Older", which was set earlier.
    EXPECT_EQ(field->text(), QStringLiteral("Stored"));
}

TEST(SuggestingTextFieldFocus, TakesTheFocusOnceWhenShown)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    auto* field = new BranwickUI::SuggestingTextField(&window);
    layout->addWidget(other);
    layout->addWidget(field);
    // Set before the window is shown, since the first showing is what takes the focus.
    field->setFocusesOnAppear(true);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(ToolkitTest::waitUntil([&] { return field->hasFocus(); }));

    other->setFocus();
    // Showing the field a second time must leave the focus alone; the spin lets a late request for
    // it take effect before the check.
    field->hide();
    field->show();
    ToolkitTest::spin();
    EXPECT_TRUE(other->hasFocus());
}

} // namespace
