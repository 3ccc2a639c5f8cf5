// The annotations section and the vocabulary editor on the offscreen platform over a real scratch
// catalogue: what they show for one or several targets, what their controls do, the templates in
// the preferences, and everything disabled while the catalogue is locked.

#include "UiTestSupport.h"

#include "app/session/AnnotationEdits.h"
#include "app/session/BackgroundTask.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/TermPasteboard.h"
#include "app/session/UndoManager.h"
#include "app/ui/AnnotationValueEditors.h"
#include "app/ui/AnnotationsSection.h"
#include "app/ui/CatalogueInfoWindow.h"
#include "app/ui/DefaultLabelsEditor.h"
#include "app/ui/InfoPane.h"
#include "app/ui/TermListSection.h"
#include "app/ui/VocabularyEditor.h"

#include "BranwickUI/SuggestingTextField.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Trovella;

namespace {

// Flattens a menu into one list, in menu order and without separators, marking a disabled action
// with " (dimmed)". A single comparison with an expected list thus checks wording, order and
// enabled state at once. A submenu counts as one entry under its own title; its contents are not
// walked.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            titles << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (dimmed)"));
    }
    return titles;
}

// Matches the whole text exactly and returns the first hit, or null when the menu has no such
// entry. Some tests use the null to check that an entry is absent; those that dereference the
// result need the entry to be there.
QAction* menuAction(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Gives each test a session built on the delegate's services, three items and a visible section on
// that session. The usual round is to change the catalogue through the session's edits, call
// settle() or setTargets(), and then read the section's widgets.
class AnnotationsSectionTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        session = std::make_unique<CatalogueSession>(delegate->services());
        giveItems(*session, 3);
        // The IDs are collected row by row from the display list, so ids[0] is the item shown
        // first. The menu test depends on this order, because the first target displayed decides
        // whether a template can be saved.
        for (Row row : session->displayList().rows())
            ids.push_back(session->library().ids()[row]);
        section = std::make_unique<AnnotationsSection>(*session);
        section->resize(320, 700);
        section->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(section.get()));
    }

    // The section holds on to the session it was constructed with, so it is destroyed first. Both
    // go before the base fixture, whose delegate supplied the session's services.
    ~AnnotationsSectionTest() override
    {
        section.reset();
        session.reset();
    }

    AnnotationEdits& edits() { return session->annotationEdits(); }
    // Lets notifications already queued by an edit run, then refreshes the section directly, so
    // that what a test reads next reflects the edit. Call it between a change to the catalogue and
    // a check of the widgets.
    void settle()
    {
        QCoreApplication::processEvents();
        section->refresh();
    }

    std::unique_ptr<CatalogueSession> session;
    std::unique_ptr<AnnotationsSection> section;
    std::vector<ItemID> ids;
};

TEST_F(AnnotationsSectionTest, RatingStarsShowTheSharedRatingAndHover)
{
    session->labelEdits().setRating(3, ItemIDSet { ids[0] });
    section->setTargets({ ids[0] });
    EXPECT_EQ(section->shownStarLevel(), 3);
    EXPECT_EQ(section->starButton(3)->toolTip(), QStringLiteral("3 stars \u2014 click again to clear"));
    EXPECT_EQ(section->starButton(2)->toolTip(), QStringLiteral("2 stars"));
    EXPECT_EQ(section->starButton(1)->toolTip(), QStringLiteral("1 star"));
    EXPECT_FALSE(section->multipleRatingNote()->isVisibleTo(section.get()));
    section->starButton(3)->click();
    EXPECT_EQ(session->library().item(ids[0])->rating, 0) << "the same rating again clears it";

    // Ratings of 2 and 4 have no common value, so sharedRating() is empty and no star is lit. The
    // note about several ratings is what distinguishes this from targets that are all unrated.
    session->labelEdits().setRating(2, ItemIDSet { ids[0] });
    session->labelEdits().setRating(4, ItemIDSet { ids[1] });
    section->setTargets({ ids[0], ids[1] });
    EXPECT_FALSE(section->sharedRating());
    EXPECT_EQ(section->shownStarLevel(), 0);
    EXPECT_TRUE(section->multipleRatingNote()->isVisibleTo(section.get()));
    // An icon's cache key identifies its contents, so comparing keys before and after shows
    // whether a button was given a new icon, without looking at pixels. Hovering at 3 must change
    // star 3, while star 5 is unlit both before and after and must keep its key.
    const qint64 unlit = section->starButton(3)->icon().cacheKey();
    const qint64 unlitFifth = section->starButton(5)->icon().cacheKey();
    section->setHoverRating(3);
    EXPECT_EQ(section->shownStarLevel(), 3);
    const qint64 lit = section->starButton(3)->icon().cacheKey();
    EXPECT_NE(lit, unlit) << "a star lit by the hover is drawn again";
    EXPECT_EQ(section->starButton(5)->icon().cacheKey(), unlitFifth) << "one that stays unlit keeps its icon";
    // Ending the hover falls back to the targets' own rating. They share none, so the level
    // returns to 0 and star 3 has to be drawn once more.
    section->setHoverRating(std::nullopt);
    EXPECT_EQ(section->shownStarLevel(), 0);
    EXPECT_NE(section->starButton(3)->icon().cacheKey(), lit);
}

TEST_F(AnnotationsSectionTest, LabelSwatchesShowNoneSomeAndAll)
{
    // Label 2 goes on one of the two targets and label 4 on both, while label 7 is left alone,
    // which yields one case each of some, all and none.
    session->labelEdits().toggleLabel(ItemIDSet { ids[0] }, 2);
    session->labelEdits().toggleLabel(ItemIDSet { ids[0], ids[1] }, 4);
    section->setTargets({ ids[0], ids[1] });
    EXPECT_EQ(section->labelState(2), AnnotationsSection::LabelState::some);
    EXPECT_EQ(section->labelState(4), AnnotationsSection::LabelState::all);
    EXPECT_EQ(section->labelState(7), AnnotationsSection::LabelState::none);
    // Label numbers start at 1 but the definitions are indexed from 0, so label 2 takes its name
    // from names[1] and label 4 from names[3]. Number 0 is no label: its button, clicked at the
    // end, takes the labels off the targets.
    const auto& names = session->labelDefinitions();
    EXPECT_EQ(section->labelButton(2)->toolTip(), names[1].name + QStringLiteral(" \u2014 on some"));
    EXPECT_EQ(section->labelButton(4)->toolTip(), names[3].name);
    const qint64 someSwatch = section->labelButton(2)->icon().cacheKey();
    const qint64 noneSwatch = section->labelButton(7)->icon().cacheKey();
    // A click on a label that only some targets carry completes it: ids[1] gains label 2 and
    // ids[0] keeps it. Toggling each item separately would instead swap the two and leave the
    // state at "some".
    section->labelButton(2)->click();
    settle();
    EXPECT_EQ(section->labelState(2), AnnotationsSection::LabelState::all);
    EXPECT_NE(section->labelButton(2)->icon().cacheKey(), someSwatch) << "a new state, a new swatch";
    EXPECT_EQ(section->labelButton(7)->icon().cacheKey(), noneSwatch) << "an unchanged one keeps its swatch";
    section->labelButton(0)->click();
    settle();
    EXPECT_EQ(section->labelState(4), AnnotationsSection::LabelState::none);
}

// Past a few ten thousand targets the tally runs on the pool: it must show what the short walk
// shows, and an answer overtaken by a change must not land.
TEST_F(AnnotationsSectionTest, LargeSetsShowTheSameLabelsRatingAndTexts)
{
    giveItems(*session, 20010);
    // The set is gathered from the library again, because ids still holds just the three items
    // collected in SetUp.
    ItemIDSet all;
    for (ItemID id : session->library().ids())
        all.insert(id);
    const ItemID first = *all.begin();
    session->labelEdits().toggleLabel(all, 2);
    // One item differs from the rest in label 4 and in the event, while label 2, the rating and
    // the city are the same everywhere. The tally therefore has to report both outcomes, and a
    // single odd item among thousands must be enough to give "some" and "Multiple".
    session->labelEdits().toggleLabel(ItemIDSet { first }, 4);
    session->labelEdits().setRating(3, all);
    edits().setAnnotationField(all, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("Lyon"));
    edits().setAnnotationField(
        { first }, QStringLiteral("Edit Annotations"), AnnotationField::event, QStringLiteral("Party"));

    section->setTargets(all);
    // The answer for a set this large arrives later, so the test waits for label 2 to read "all".
    // Once that has been seen, the other results are read without further waiting.
    ASSERT_TRUE(UiTest::waitUntil([&] { return section->labelState(2) == AnnotationsSection::LabelState::all; }));
    EXPECT_EQ(section->labelState(4), AnnotationsSection::LabelState::some);
    EXPECT_EQ(section->labelState(7), AnnotationsSection::LabelState::none);
    EXPECT_EQ(section->shownStarLevel(), 3);
    EXPECT_EQ(section->editor(AnnotationField::city)->shownText(), QStringLiteral("Lyon"));
    EXPECT_EQ(section->editor(AnnotationField::event)->shownText(), QStringLiteral("Multiple"));

    // Two changes in a row: only the answer for the last may stay.
    session->labelEdits().setRating(5, ItemIDSet { first });
    // This refresh asks for a tally in which label 2 is still on every item. The toggle that
    // follows removes it from all of them, so an outdated answer would show up as "all" where
    // "none" is expected.
    section->refresh();
    session->labelEdits().toggleLabel(all, 2);
    section->refresh();
    ASSERT_TRUE(UiTest::waitUntil([&] { return section->labelState(2) == AnnotationsSection::LabelState::none; }));
    // The answer for the earlier change, had it been still on its way, has landed by now.
    workPool().waitForDone();
    // An idle pool is not enough, since a result handed back to this thread still needs the event
    // loop to deliver it. Without this wait the checks below could pass merely because an outdated
    // answer had not arrived yet.
    UiTest::waitPastQueuedEvents();
    EXPECT_EQ(section->labelState(2), AnnotationsSection::LabelState::none);
    EXPECT_FALSE(section->sharedRating());
    EXPECT_TRUE(section->multipleRatingNote()->isVisibleTo(section.get()));
}

TEST_F(AnnotationsSectionTest, TextFieldsShowSharedValuesAndCommitTrimmed)
{
    // Only ids[0] gets an event, so that field is mixed, while the city is empty on both targets.
    // The two cases read differently: "Multiple" for the first, a dash with an invitation to add
    // for the second.
    edits().setAnnotationField(
        { ids[0] }, QStringLiteral("Edit Annotations"), AnnotationField::event, QStringLiteral("Party"));
    section->setTargets({ ids[0], ids[1] });
    AnnotationValueEditor* event = section->editor(AnnotationField::event);
    EXPECT_EQ(event->shownText(), QStringLiteral("Multiple"));
    EXPECT_EQ(section->editor(AnnotationField::city)->shownText(), QStringLiteral("\u2014"));
    EXPECT_EQ(section->editor(AnnotationField::city)->toolTip(), QStringLiteral("Click to add"));

    // Leaving a mixed field empty keeps each target's own value.
    Q_EMIT event->beginEditing();
    // The section responds to the editor's signal by recording which field is being edited.
    // Committing the field, or choosing other targets, empties editingField() again.
    EXPECT_EQ(section->editingField(), AnnotationField::event);
    EXPECT_EQ(event->field()->placeholderText(), QStringLiteral("Multiple"));
    EXPECT_EQ(event->field()->suggestions(), QStringList { QStringLiteral("Party") })
        << "the field's vocabulary, read as editing begins";
    event->fieldCommitted(QStringLiteral("   "));
    EXPECT_FALSE(section->editingField());
    EXPECT_EQ(edits().annotationsOf(ids[1]).event, std::nullopt);

    // The blank commit wrote nothing, so the field is still mixed here. Real text replaces the
    // value on both targets, with the outer spaces cut off. After that the value is shared, which
    // is why the next blank commit clears it where the first one was ignored.
    Q_EMIT event->beginEditing();
    event->fieldCommitted(QStringLiteral("  Fête  "));
    settle();
    EXPECT_EQ(edits().annotationsOf(ids[0]).event, QStringLiteral("Fête"));
    EXPECT_EQ(edits().annotationsOf(ids[1]).event, QStringLiteral("Fête"));
    EXPECT_EQ(event->shownText(), QStringLiteral("Fête"));

    // Only spaces into a field with a value clears it on every target.
    Q_EMIT event->beginEditing();
    event->fieldCommitted(QStringLiteral("  "));
    settle();
    EXPECT_EQ(edits().annotationsOf(ids[0]).event, std::nullopt);

    // Another set of targets ends the editing.
    Q_EMIT section->editor(AnnotationField::city)->beginEditing();
    section->setTargets({ ids[2] });
    EXPECT_FALSE(section->editingField());
}

TEST_F(AnnotationsSectionTest, EventDateEditorAddsTodayAndShowsMixedDates)
{
    section->setTargets({ ids[0], ids[1] });
    EventDateEditor* date = section->eventDateEditor();
    EXPECT_EQ(date->addButton()->text(), QStringLiteral("Add Date"));
    date->addButton()->click();
    settle();
    // The button stores the start of the day and not the moment of the click, so the expected
    // value is built with the editor's own function.
    const auto today = EventDateEditor::startOfDay(QDate::currentDate());
    EXPECT_EQ(edits().annotationsOf(ids[1]).eventDate, today);
    EXPECT_TRUE(date->dateField()->isVisibleTo(date));
    // Taking the date from ids[0] alone leaves one target with today's date and one with none.
    // That already counts as mixed, and the button changes its wording to say so.
    edits().updateAnnotations(
        { ids[0] }, QStringLiteral("Edit Annotations"), [](ItemAnnotations& a) { a.eventDate.reset(); });
    settle();
    EXPECT_EQ(date->addButton()->text(), QStringLiteral("Multiple \u2014 Set\u2026"));
    date->clearButton()->click();
}

// The note says when some targets have values the others lack, a target with no terms at all included.
TEST_F(AnnotationsSectionTest, TermListNoteFollowsTargetsWithoutTerms)
{
    edits().addTerms(TermField::keywords, { QStringLiteral("sea") }, { ids[0], ids[1] });
    TermListSection* keywords = section->termList(TermField::keywords);
    section->setTargets({ ids[0], ids[1] });
    EXPECT_EQ(keywords->listedTerms(), QStringList { QStringLiteral("sea") });
    EXPECT_FALSE(keywords->note()->isVisibleTo(keywords)) << "both have the same";
    // The third target has no keywords, so nothing is common to all three and "sea" drops out of
    // the list. The note then reads "No shared keywords"; when at least one value is still shared
    // it reads "Some items have others".
    section->setTargets({ ids[0], ids[1], ids[2] });
    EXPECT_EQ(keywords->listedTerms(), QStringList {});
    EXPECT_TRUE(keywords->note()->isVisibleTo(keywords));
    EXPECT_EQ(keywords->note()->text(), QStringLiteral("No shared keywords"));
}

TEST_F(AnnotationsSectionTest, TermListsListSharedValuesAddAndPaste)
{
    // Both items have "sea" and only the first has "sun". The list therefore shows "sea" alone,
    // and the note refers to the "sun" that is left out.
    edits().addTerms(TermField::keywords, { QStringLiteral("sea"), QStringLiteral("sun") }, { ids[0] });
    edits().addTerms(TermField::keywords, { QStringLiteral("sea") }, { ids[1] });
    section->setTargets({ ids[0], ids[1] });
    TermListSection* keywords = section->termList(TermField::keywords);
    EXPECT_EQ(keywords->listedTerms(), QStringList { QStringLiteral("sea") });
    EXPECT_TRUE(keywords->note()->isVisibleTo(keywords));
    EXPECT_EQ(keywords->note()->text(), QStringLiteral("Some items have others"));
    TermListSection* people = section->termList(TermField::people);
    EXPECT_FALSE(people->note()->isVisibleTo(people));

    // Typing "sky, ,  sea ," adds what is not blank and closes the field.
    keywords->addButton()->click();
    // While adding, the suggestions are the field's vocabulary without the values already listed.
    // "sun" is still offered because it is on one target only, so adding it would change the
    // other.
    EXPECT_TRUE(keywords->isAdding());
    EXPECT_FALSE(keywords->addField()->suggestions().contains(QStringLiteral("sea")))
        << "listed values are not offered";
    EXPECT_TRUE(keywords->addField()->suggestions().contains(QStringLiteral("sun")));
    // The text is split at the commas into "sky", a blank, "sea" and a blank. The blanks are
    // dropped, and "sea", which both items already have, does not appear twice, so the list ends
    // as "sea", "sky".
    Q_EMIT keywords->addField()->committed(QStringLiteral("sky, ,  sea ,"));
    EXPECT_FALSE(keywords->isAdding());
    settle();
    EXPECT_EQ(keywords->listedTerms(), (QStringList { QStringLiteral("sea"), QStringLiteral("sky") }));

    // The remove button shows under the pointer only.
    QToolButton* remove = keywords->removeButton(QStringLiteral("sky"));
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isEnabled());

    // Copy puts the shared keywords on the pasteboard; paste adds them to people as well.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard belongs to the whole application and may still hold text from an earlier test,
    // so it is emptied before the wording for nothing copied is checked.
    clipboard->clear();
    settle();
    EXPECT_EQ(people->pasteButton()->toolTip(), QStringLiteral("Copy some people first"));
    EXPECT_EQ(people->headerMenuTitles()[1], QStringLiteral("Paste People"));
    // Only the listed, shared values are copied, joined by a comma and a space. "sun" stays
    // behind, hence the count of 2 in the paste tooltip and in the header menu.
    Q_EMIT keywords->copyAll();
    EXPECT_EQ(clipboard->text(), QStringLiteral("sea, sky"));
    settle();
    EXPECT_EQ(people->pasteButton()->toolTip(), QStringLiteral("Add the 2 copied values to every selected item"));
    EXPECT_EQ(people->headerMenuTitles()[1], QStringLiteral("Paste 2 into People"));
    Q_EMIT people->pasteAll();
    settle();
    EXPECT_EQ(people->listedTerms(), (QStringList { QStringLiteral("sea"), QStringLiteral("sky") }));
}

TEST_F(AnnotationsSectionTest, EverythingIsDisabledWhileLocked)
{
    edits().addTerms(TermField::keywords, { QStringLiteral("sea") }, { ids[0] });
    section->setTargets({ ids[0] });
    session->toggleLock();
    settle();
    // Gathered once so that the same widgets are checked twice, disabled while locked and enabled
    // again after the second toggle.
    std::vector<QWidget*> controls { section->labelButton(0), section->labelButton(3), section->starButton(0),
        section->starButton(5), section->editor(AnnotationField::city), section->eventDateEditor(),
        section->findChild<QToolButton*>(QStringLiteral("annotationsMenu")) };
    for (QWidget* control : controls)
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    TermListSection* keywords = section->termList(TermField::keywords);
    EXPECT_FALSE(keywords->isEnabled());
    EXPECT_FALSE(keywords->addButton()->isVisibleTo(keywords)) << "no add link while locked";
    EXPECT_FALSE(keywords->pasteButton()->isEnabled());
    keywords->setHeaderHovered(true);
    EXPECT_FALSE(keywords->removeButton(QStringLiteral("sea"))->isEnabled());

    // A click that still arrives changes nothing.
    section->labelButton(3)->click();
    EXPECT_TRUE(session->library().item(ids[0])->labels.empty());

    session->toggleLock();
    settle();
    for (QWidget* control : controls)
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(keywords->addButton()->isVisibleTo(keywords));
}

// The colour at the centre of a control's icon as the dimmed control draws it.
QColor dimmedIconCentre(const QToolButton* button)
{
    // For the Disabled mode Qt derives a greyed picture when an icon has none of its own, so a
    // centre that keeps its colour shows that the icon provides one. The point is computed from
    // the image's own size, so it is the centre at any screen scale.
    const QImage image = button->icon().pixmap(button->iconSize(), QIcon::Disabled).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(AnnotationsSectionTest, ALockedCatalogueStillShowsItsRatingLabelsAndNoLiveLink)
{
    // The rating is set before the catalogue is locked, because a locked one takes no edits. Stars
    // 1 to 3 are then lit, which makes star 3 a lit sample and star 4 an unlit one.
    session->labelEdits().setRating(3, ItemIDSet { ids[0] });
    section->setTargets({ ids[0] });
    session->toggleLock();
    settle();
    ASSERT_FALSE(section->starButton(3)->isEnabled());
    const QColor lit = dimmedIconCentre(section->starButton(3));
    const QColor unlit = dimmedIconCentre(section->starButton(4));
    // Yellow stays yellow (red and green well above blue); the empty star stays grey.
    EXPECT_GT(lit.red() - lit.blue(), 80) << lit.name().toStdString();
    // The gap between red and blue serves as a simple measure of colour. A pure grey such as 150,
    // 150, 150 gives 0, and the margin of 30 allows a slight tint; a lit star has to exceed 80.
    EXPECT_LT(std::abs(unlit.red() - unlit.blue()), 30) << unlit.name().toStdString();
    // The label swatches keep their colours too, so that the palette can still be read.
    const QColor red = dimmedIconCentre(section->labelButton(1));
    EXPECT_GT(red.red() - red.blue(), 80) << red.name().toStdString();

    // The link look has two parts, the text colour and the pointing hand. Both must go while the
    // button is disabled and return after unlocking, when its text colour equals the palette's
    // link colour again.
    const QPushButton* add = section->eventDateEditor()->addButton();
    ASSERT_FALSE(add->isEnabled());
    EXPECT_NE(add->palette().color(QPalette::Disabled, QPalette::ButtonText),
        add->palette().color(QPalette::Active, QPalette::Link))
        << "a dimmed Add Date is not drawn as a link";
    EXPECT_NE(add->cursor().shape(), Qt::PointingHandCursor);
    session->toggleLock();
    settle();
    EXPECT_EQ(add->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(add->palette().color(QPalette::Active, QPalette::ButtonText),
        add->palette().color(QPalette::Active, QPalette::Link));
}

TEST_F(AnnotationsSectionTest, MenuOffersWhatTheTargetsAllow)
{
    section->setTargets({ ids[0] });
    // The caller owns the menu that makeMenu() returns, hence the unique_ptr. Its entries follow
    // the targets and annotations at the time of the call, so the test builds a new menu after
    // each change.
    std::unique_ptr<QMenu> one(section->makeMenu());
    EXPECT_EQ(menuTitles(one.get()),
        (QStringList { QStringLiteral("Save as Template\u2026 (dimmed)"),
            QStringLiteral("Event Date from Capture Date"), QStringLiteral("Copy Photo Data"),
            QStringLiteral("Clear Annotations\u2026") }));
    // With two targets, copying fields across the selection makes sense and is offered, while
    // copying photo data is left to a single target.
    section->setTargets({ ids[0], ids[1] });
    std::unique_ptr<QMenu> two(section->makeMenu());
    EXPECT_TRUE(menuAction(two.get(), QStringLiteral("Copy All Fields to Selection")));
    EXPECT_FALSE(menuAction(two.get(), QStringLiteral("Copy Photo Data")));

    // The first target in display order decides whether there is something to save.
    edits().setAnnotationField(
        { ids[1] }, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("Lyon"));
    // Only ids[1] has a city, but ids[0] comes first and has nothing, so saving stays dimmed. With
    // ids[1] and ids[2] as targets, ids[1] is first and the entry is enabled.
    std::unique_ptr<QMenu> secondHasSome(section->makeMenu());
    EXPECT_FALSE(menuAction(secondHasSome.get(), QStringLiteral("Save as Template\u2026"))->isEnabled());
    section->setTargets({ ids[1], ids[2] });
    std::unique_ptr<QMenu> firstHasSome(section->makeMenu());
    EXPECT_TRUE(menuAction(firstHasSome.get(), QStringLiteral("Save as Template\u2026"))->isEnabled());
}

TEST_F(AnnotationsSectionTest, TemplatesAreSavedSortedReplacedAndApplied)
{
    edits().setAnnotationField(
        { ids[0] }, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("Lyon"));
    section->setTargets({ ids[0] });
    section->saveTemplate(QStringLiteral("beta"), false);
    section->saveTemplate(QStringLiteral("  Trip  "), false);
    section->saveTemplate(QStringLiteral("Alpha"), false);
    section->saveTemplate(QStringLiteral("trip"), true);
    // Reads the stored templates again on each call, so the comparisons check what was written to
    // the settings and not a copy held by the section.
    const auto names = [&] {
        QStringList list;
        for (const AnnotationTemplate& t : AnnotationsSection::savedTemplates(&settings))
            list << t.name;
        return list;
    };
    // Sorting ignores case, since "beta" stands between "Alpha" and "Trip", and outer spaces are
    // trimmed from a name. Names that differ only in case are still separate templates: "trip"
    // does not replace "Trip".
    EXPECT_EQ(names(),
        (QStringList {
            QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Trip"), QStringLiteral("trip") }));

    // The sheet names the template it replaces and says Replace.
    auto* sheet = static_cast<QDialog*>(section->showSaveTemplateSheet());
    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("templateName"));
    auto* save = sheet->findChild<QPushButton*>(QStringLiteral("saveTemplate"));
    EXPECT_FALSE(save->isEnabled());
    // The city changes while the sheet is already open. The saved template ends up with "Nice", so
    // its contents are taken after this point and not when the sheet appears.
    edits().setAnnotationField(
        { ids[0] }, QStringLiteral("Edit Annotations"), AnnotationField::city, QStringLiteral("Nice"));
    name->setText(QStringLiteral("Trip"));
    EXPECT_EQ(save->text(), QStringLiteral("Replace"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("templateNote"))->text(),
        QStringLiteral("Replaces the existing \u201CTrip\u201D template."));
    save->click();
    // The new one goes after the names equal to it but for case.
    EXPECT_EQ(names(),
        (QStringList {
            QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("trip"), QStringLiteral("Trip") }));
    // Replacing removes the old "Trip" and inserts the new one behind "trip", which moves it from
    // index 2 to index 3. The name must match exactly, so "trip" is untouched.
    EXPECT_EQ(AnnotationsSection::savedTemplates(&settings)[3].annotations.city, QStringLiteral("Nice"));

    // Applying from the menu.
    section->setTargets({ ids[1], ids[2] });
    std::unique_ptr<QMenu> menu(section->makeMenu());
    // The saved templates sit in submenus, so each step first finds the parent entry and then
    // searches the menu attached to it. Applying is recorded for undo under the entry's own title.
    QMenu* apply = menuAction(menu.get(), QStringLiteral("Apply Template"))->menu();
    menuAction(apply, QStringLiteral("Trip"))->trigger();
    EXPECT_EQ(edits().annotationsOf(ids[2]).city, QStringLiteral("Nice"));
    EXPECT_EQ(session->undoManager().undoActionName(), QStringLiteral("Apply Template"));
    QMenu* remove = menuAction(menu.get(), QStringLiteral("Delete Template"))->menu();
    menuAction(remove, QStringLiteral("beta"))->trigger();
    EXPECT_EQ(names(), (QStringList { QStringLiteral("Alpha"), QStringLiteral("trip"), QStringLiteral("Trip") }));
}

TEST_F(AnnotationsSectionTest, ClearPopoverClearsTheChosenFields)
{
    // The item starts with one text field, a date and a keyword, so that clearing the date alone
    // can be shown to leave both of the other kinds in place.
    edits().applyAnnotationTemplate(
        [] {
            ItemAnnotations a;
            a.city = QStringLiteral("Lyon");
            a.eventDate = Branwick::Date { 1e9 };
            return a;
        }(),
        { { TermField::keywords, { QStringLiteral("k") } } }, { ids[0] }, false, QStringLiteral("Apply Template"));
    section->setTargets({ ids[0] });
    ClearAnnotationsPopover* popover = section->showClearPopover();
    // These nine boxes are every choice but the event date. With that one still checked the button
    // stays enabled; with it unchecked too there is nothing to clear, and the button is disabled.
    for (const QString& title :
        { "Event", "Creator", "Copyright", "Location", "City", "Country", "Keywords", "People", "Categories" })
        popover->checkBox(title)->setChecked(false);
    EXPECT_TRUE(popover->clearButton()->isEnabled()) << "the event date is still chosen";
    popover->checkBox(QStringLiteral("Event Date"))->setChecked(false);
    EXPECT_FALSE(popover->clearButton()->isEnabled());
    popover->checkBox(QStringLiteral("Event Date"))->setChecked(true);
    popover->clearButton()->click();
    EXPECT_FALSE(edits().annotationsOf(ids[0]).eventDate);
    EXPECT_EQ(edits().annotationsOf(ids[0]).city, QStringLiteral("Lyon"));
    EXPECT_EQ(edits().termsOf(ids[0]).size(), 1u);
}

TEST_F(AnnotationsSectionTest, PhotoDataGoesToThePasteboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    section->setTargets({ ids[0] });
    std::unique_ptr<QMenu> menu(section->makeMenu());
    menuAction(menu.get(), QStringLiteral("Copy Photo Data"))->trigger();
    // The text reaches the clipboard some time after the action is triggered, so the test waits
    // for it. The clipboard was emptied beforehand, which makes any text at all the sign of
    // arrival. For the fixture's items the result is just the name.
    ASSERT_TRUE(UiTest::waitUntil([&] { return !clipboard->text().isEmpty(); }));
    EXPECT_EQ(clipboard->text(), session->library().item(ids[0])->name);
}

// --- The vocabulary editor ---

class VocabularyEditorTest : public AnnotationsSectionTest {
protected:
    // The base runs first because the editor is built on the session created there. The asker
    // records each question in asked and replies from answers, so no dialog has to be operated.
    void SetUp() override
    {
        AnnotationsSectionTest::SetUp();
        editor = std::make_unique<VocabularyEditor>(*session, asker);
        editor->resize(500, 400);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    // A derived destructor runs before that of its base, so the editor is gone before the session
    // it refers to.
    ~VocabularyEditorTest() override { editor.reset(); }

    // Gives an empty set for an item without keywords, so tests can compare the result directly.
    std::set<QString> keywordsOf(ItemID id) { return edits().termsOf(id)[TermField::keywords]; }

    // Chooses the field in the editor's picker, as a person does.
    void pickField(TermField field)
    {
        // Looks the entry up by its title, so the helper does not depend on the order of the
        // picker. A failed ASSERT leaves only this helper, and the calling test carries on.
        auto* picker = editor->findChild<QComboBox*>(QStringLiteral("field"));
        ASSERT_TRUE(picker);
        const int index = picker->findText(VocabularyField::of(field).title());
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
    }
    // Replaces the filter's text by typing.
    void typeFilter(const QString& text)
    {
        auto* filter = editor->findChild<QLineEdit*>(QStringLiteral("filter"));
        ASSERT_TRUE(filter);
        // Sends real key events to the field, because setText() would not emit textEdited.
        // Selecting everything and pressing Backspace removes the previous filter before the new
        // one is typed.
        filter->setFocus();
        filter->selectAll();
        QTest::keyClick(filter, Qt::Key_Backspace);
        QTest::keyClicks(filter, text);
    }

    std::unique_ptr<VocabularyEditor> editor;
};

TEST_F(VocabularyEditorTest, CaptionsWhenNothingIsListed)
{
    EXPECT_EQ(editor->emptyText(), QStringLiteral("No keywords in this catalogue yet."));
    pickField(TermField::people);
    EXPECT_EQ(editor->emptyText(), QStringLiteral("No people in this catalogue yet."));
    // The caption and the list treat spaces differently. The caption counts them as a filter and
    // says "No match.", while the list ignores them and shows every value once there are some.
    typeFilter(QStringLiteral("  "));
    EXPECT_EQ(editor->emptyText(), QStringLiteral("No match."));
    edits().addTerms(TermField::people, { QStringLiteral("Ann"), QStringLiteral("Bo") }, { ids[0] });
    EXPECT_EQ(editor->rows().size(), 2u) << "a filter of spaces lists everything";
    // The filter ignores case, so "an" finds "Ann" but not "Bo". The 1 in the expected row is the
    // number of items that carry the value.
    typeFilter(QStringLiteral("an"));
    EXPECT_EQ(editor->rows(), (std::vector<Vocabularies::Entry> { { QStringLiteral("Ann"), 1 } }));
}

TEST_F(VocabularyEditorTest, RenameMergesAfterAskingAndDeleteAsksWithTheCount)
{
    // The two spellings are separate values, one item with "paris" and two with "Paris". These are
    // the counts of 1 and 2 that the merge question has to quote.
    edits().addTerms(TermField::keywords, { QStringLiteral("paris") }, { ids[0] });
    edits().addTerms(TermField::keywords, { QStringLiteral("Paris") }, { ids[1], ids[2] });

    // Escape leaves the value alone.
    editor->beginEditing(QStringLiteral("paris"));
    ASSERT_TRUE(editor->renameField()->isVisibleTo(editor.get()));
    QTest::keyClick(editor->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(editor->renamingValue());

    // Renaming onto an existing value asks first; declining changes nothing.
    asker.answers = { 1 };
    editor->beginEditing(QStringLiteral("paris"));
    editor->renameField()->setText(QStringLiteral("Paris"));
    // Setting the text from code does not emit textEdited, so the signal is emitted by hand. The
    // later cases emit it without touching the field's text and are still renamed, so the signal
    // is what carries the new name to the editor.
    Q_EMIT editor->renameField()->textEdited(QStringLiteral("Paris"));
    editor->commitEditing();
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].message, QStringLiteral("Merge \u201Cparis\u201D into \u201CParis\u201D?"));
    EXPECT_EQ(asker.asked[0].informativeText,
        QStringLiteral("1 image carrying \u201Cparis\u201D will carry \u201CParis\u201D instead, joining the 2 images "
                       "that already do."));
    EXPECT_EQ(keywordsOf(ids[0]), std::set<QString> { QStringLiteral("paris") });

    // An answer is the index of the chosen button: 1 declined the merge above, and 0 accepts it
    // here. Afterwards all three items carry "Paris".
    asker.answers = { 0 };
    editor->beginEditing(QStringLiteral("paris"));
    Q_EMIT editor->renameField()->textEdited(QStringLiteral("Paris"));
    editor->commitEditing();
    EXPECT_EQ(keywordsOf(ids[0]), std::set<QString> { QStringLiteral("Paris") });

    // A change of letter case alone, onto a value nobody has, renames without asking.
    const std::size_t asked = asker.asked.size();
    // "PARIS" differs from the existing value only in case and no item has it yet, so there is
    // nothing to merge with. The number of questions must stay the same, while the new spelling
    // reaches every item, ids[2] included.
    editor->beginEditing(QStringLiteral("Paris"));
    Q_EMIT editor->renameField()->textEdited(QStringLiteral("PARIS"));
    editor->commitEditing();
    EXPECT_EQ(asker.asked.size(), asked);
    EXPECT_EQ(keywordsOf(ids[2]), std::set<QString> { QStringLiteral("PARIS") });

    asker.answers = { 0 };
    // The count is passed in by the caller and quoted in the question; all three items carry the
    // value after the merge above.
    editor->confirmDeleteEverywhere(QStringLiteral("PARIS"), 3);
    EXPECT_EQ(asker.asked.back().message, QStringLiteral("Delete \u201CPARIS\u201D from every image?"));
    EXPECT_TRUE(asker.asked.back().informativeText.startsWith(QStringLiteral("3 images will lose it.")));
    EXPECT_TRUE(keywordsOf(ids[2]).empty());
    EXPECT_EQ(VocabularyEditor::countPhrase(1), QStringLiteral("1 image"));
}

TEST_F(VocabularyEditorTest, DoubleClickingAnotherRowCommitsTheFirstAndLockedRefuses)
{
    edits().addTerms(TermField::keywords, { QStringLiteral("a"), QStringLiteral("b") }, { ids[0] });
    editor->beginEditing(QStringLiteral("a"));
    Q_EMIT editor->renameField()->textEdited(QStringLiteral("aa"));
    // Starting on another row commits the pending rename first, so "a" becomes "aa" before "b"
    // opens for editing. The cancel further down leaves "b" as it is for the locked part.
    editor->beginEditing(QStringLiteral("b"));
    EXPECT_EQ(keywordsOf(ids[0]), (std::set<QString> { QStringLiteral("aa"), QStringLiteral("b") }));
    EXPECT_EQ(editor->renamingValue(), QStringLiteral("b"));
    editor->cancelEditing();

    session->toggleLock();
    EXPECT_FALSE(editor->isEnabled());
    // While the catalogue is locked both calls return without effect even though they are made
    // directly: no rename begins, and the item keeps "aa" and "b".
    editor->beginEditing(QStringLiteral("b"));
    EXPECT_FALSE(editor->renamingValue());
    editor->confirmDeleteEverywhere(QStringLiteral("b"), 1);
    EXPECT_EQ(keywordsOf(ids[0]).size(), 2u);
}

} // namespace

// --- Where the window shows them ---

TEST_F(AnnotationsSectionTest, InfoPaneFollowsTheSelectionElseTheFocusedItem)
{
    // A local of the test body, so the pane is destroyed before the fixture's session that it was
    // given.
    InfoPane pane(&settings);
    pane.setSession(session.get());
    pane.resize(320, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(pane.annotations());
    EXPECT_TRUE(pane.annotations()->isHidden()) << "nothing selected, nothing focused";

    session->setSelection({ ids[0], ids[2] });
    // The pane picks up a new selection or focus only once queued events have run, so each change
    // is followed by this call before the targets are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.annotations()->targets(), (ItemIDSet { ids[0], ids[2] }));
    EXPECT_FALSE(pane.annotations()->isHidden());

    // The focused item counts only when the selection is empty, so the selection is cleared before
    // ids[1] takes its place as the sole target.
    session->setSelection({});
    session->setFocusedItemID(ids[1]);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.annotations()->targets(), ItemIDSet { ids[1] });
    // Its stars edit the item, with undo.
    pane.annotations()->starButton(4)->click();
    EXPECT_EQ(session->library().item(ids[1])->rating, 4);
    session->undoManager().undo();
    EXPECT_EQ(session->library().item(ids[1])->rating, 0);
}

// Pairs the text found in the settings with the tab that must open for it.
struct InfoTabCase {
    const char* stored;
    CatalogueInfoTab opened;
};

class CatalogueInfoTabs : public AnnotationsSectionTest, public testing::WithParamInterface<InfoTabCase> { };

TEST_P(CatalogueInfoTabs, OpensOnTheTabChosenLast)
{
    // The stored tab is read when the window opens, so it has to be written before show().
    settings.setValue(QStringLiteral("catalogueInfoTab"), QString::fromUtf8(GetParam().stored));
    QWidget catalogueWindow;
    catalogueWindow.resize(1200, 1000);
    catalogueWindow.show();
    CatalogueInfoWindow* info = CatalogueInfoWindow::show(*session, &catalogueWindow, &settings, &asker);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tab(), GetParam().opened);
    EXPECT_EQ(info->width(), 720);
    // Calling show() again for the same session and parent returns the window that is already open
    // instead of creating another.
    EXPECT_EQ(CatalogueInfoWindow::show(*session, &catalogueWindow, &settings, &asker), info) << "one window";
}

// Stored names are compared exactly, so "labels" opens its tab and "Labels" does not. Text that
// names no tab leads to the comments tab.
INSTANTIATE_TEST_SUITE_P(Stored, CatalogueInfoTabs,
    testing::Values(InfoTabCase { "labels", CatalogueInfoTab::labels },
        InfoTabCase { "vocabulary", CatalogueInfoTab::vocabulary },
        InfoTabCase { "Labels", CatalogueInfoTab::comments }, // case matters
        InfoTabCase { "", CatalogueInfoTab::comments }));

TEST_F(AnnotationsSectionTest, CatalogueInfoEditsLabelsAndRemembersTheTab)
{
    QWidget catalogueWindow;
    catalogueWindow.resize(1200, 500);
    catalogueWindow.show();
    CatalogueInfoWindow* info = CatalogueInfoWindow::show(*session, &catalogueWindow, &settings, &asker);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->headerText().startsWith(QStringLiteral("3 media items"))) << info->headerText().toStdString();

    info->selectTab(CatalogueInfoTab::labels);
    // Selecting a tab stores its name at once, under the same key that the next opening reads.
    EXPECT_EQ(settings.value(QStringLiteral("catalogueInfoTab")).toString(), QStringLiteral("labels"));
    DefaultLabelRow* row = info->labelRow(2);
    EXPECT_EQ(row->nameField()->text(), QStringLiteral("Orange"));
    // The name is trimmed on commit and written to definition 1, since rows are numbered from 1.
    // The palette index is checked as well, because renaming a label must not change its colour.
    row->nameField()->setText(QStringLiteral("  Holiday  "));
    row->commitName();
    EXPECT_EQ(session->labelDefinitions()[1].name, QStringLiteral("Holiday"));
    EXPECT_EQ(session->labelDefinitions()[1].paletteIndex, 1);

    info->selectTab(CatalogueInfoTab::vocabulary);
    ASSERT_NE(info->vocabularyEditor(), nullptr);
    EXPECT_GE(info->height(), minimumContentHeight(CatalogueInfoTab::vocabulary)) << "grown for the tab";

    session->toggleLock();
    QCoreApplication::processEvents();
    // isEnabledTo() asks about the row and its ancestors up to the window, so the state of the
    // window itself does not affect the result.
    EXPECT_FALSE(row->isEnabledTo(info));
    EXPECT_FALSE(info->commentsEditor()->isEnabled());
}
