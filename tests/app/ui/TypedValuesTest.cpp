// What a user types into the catalogue window's suggesting fields is what the catalogue stores:
// accepting an inline completion adds the rest of a known value after the letters typed, and never
// turns them into that value's letter case (which would make a value that differs only in case
// impossible to enter). Typed with key clicks into the fields of a window as it builds them.

#include "UiTestSupport.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/AnnotationEdits.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/Vocabularies.h"
#include "app/ui/AdvancedSearchBar.h"
#include "app/ui/AnnotationValueEditors.h"
#include "app/ui/AnnotationsSection.h"
#include "app/ui/GroupRowsView.h"
#include "app/ui/InfoPane.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/RuleRow.h"
#include "app/ui/TermListSection.h"

#include "Branwick/MediaQuery.h"

#include "BranwickUI/SuggestingTextField.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Trovella;

namespace {

class TypedValuesTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        window = delegate->performNewCatalogue();
        window->resize(1400, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        giveItems(session(), 2);
        for (Row row : session().displayList().rows())
            ids.push_back(session().library().ids()[row]);
    }

    CatalogueSession& session() { return window->session(); }
    AnnotationEdits& edits() { return session().annotationEdits(); }

    // The Info sidebar's annotations of the second item, the one without values.
    AnnotationsSection* annotationsOfSecondItem()
    {
        // As a click on it in the grid leaves it: selected and focused.
        session().setSelection({ ids[1] });
        session().setFocusedItemID(ids[1]);
        AnnotationsSection* section = window->sidebar()->infoPanel()->annotations();
        EXPECT_TRUE(UiTest::waitUntil([&] { return section->targets() == ItemIDSet { ids[1] }; }));
        return section;
    }

    // Types into a field the way a user does, Return accepting the completion shown.
    static void typeAndAccept(BranwickUI::SuggestingTextField* field, const QString& typed)
    {
        ASSERT_TRUE(UiTest::waitUntil([&] { return field->hasFocus(); })) << "the field takes the focus";
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // What the catalogue holds, read back from its database.
    std::map<ItemID, std::map<QString, std::set<QString>>> storedTerms()
    {
        return session().store()->submit([](CatalogueStore& s) { return s.loadTerms(); }).get();
    }
    std::map<ItemID, ItemAnnotations> storedAnnotations()
    {
        return session().store()->submit([](CatalogueStore& s) { return s.loadAnnotations(); }).get();
    }

    CatalogueWindow* window = nullptr;
    std::vector<ItemID> ids;
};

class TypedTermTest : public TypedValuesTest, public testing::WithParamInterface<TermField> { };

TEST_P(TypedTermTest, AcceptedCompletionKeepsTheTypedCase)
{
    const TermField field = GetParam();
    edits().addTerms(field, { QStringLiteral("beach") }, { ids[0] });
    TermListSection* terms = annotationsOfSecondItem()->termList(field);
    QTest::mouseClick(terms->addButton(), Qt::LeftButton);
    ASSERT_TRUE(terms->isAdding());
    BranwickUI::SuggestingTextField* add = terms->addField();
    ASSERT_EQ(add->suggestions(), QStringList { QStringLiteral("beach") });

    typeAndAccept(add, QStringLiteral("Bea"));
    ASSERT_TRUE(UiTest::waitUntil([&] { return storedTerms().count(ids[1]) > 0; }));
    EXPECT_EQ(storedTerms()[ids[1]][rawValue(field)], std::set<QString> { QStringLiteral("Beach") });
    // The value that differs only in case is a value of its own.
    EXPECT_EQ(storedTerms()[ids[0]][rawValue(field)], std::set<QString> { QStringLiteral("beach") });
    EXPECT_EQ(session().vocabularies().termVocabulary(field),
        (QStringList { QStringLiteral("Beach"), QStringLiteral("beach") }));
}

INSTANTIATE_TEST_SUITE_P(Fields, TypedTermTest,
    testing::Values(TermField::keywords, TermField::people, TermField::categories),
    [](const testing::TestParamInfo<TermField>& info) { return title(info.param).toStdString(); });

class TypedAnnotationTest : public TypedValuesTest, public testing::WithParamInterface<AnnotationField> { };

TEST_P(TypedAnnotationTest, AcceptedCompletionKeepsTheTypedCase)
{
    const AnnotationField field = GetParam();
    edits().setAnnotationField({ ids[0] }, QStringLiteral("Edit Annotations"), field, QStringLiteral("paris"));
    AnnotationValueEditor* editor = annotationsOfSecondItem()->editor(field);
    QTest::mouseClick(editor, Qt::LeftButton);
    ASSERT_TRUE(UiTest::waitUntil([&] { return editor->field()->isVisible(); }));
    ASSERT_EQ(editor->field()->suggestions(), QStringList { QStringLiteral("paris") });

    typeAndAccept(editor->field(), QStringLiteral("Par"));
    ASSERT_TRUE(UiTest::waitUntil([&] { return storedAnnotations().count(ids[1]) > 0; }));
    EXPECT_EQ(storedAnnotations()[ids[1]].text(field), QStringLiteral("Paris"));
    EXPECT_EQ(storedAnnotations()[ids[0]].text(field), QStringLiteral("paris"));
}

INSTANTIATE_TEST_SUITE_P(Fields, TypedAnnotationTest,
    testing::Values(AnnotationField::event, AnnotationField::creator, AnnotationField::copyright,
        AnnotationField::location, AnnotationField::city, AnnotationField::country),
    [](const testing::TestParamInfo<AnnotationField>& info) { return title(info.param).toStdString(); });

// A rule's value, completed from the catalogue's tags, is the tag as typed.
TEST_F(TypedValuesTest, RuleValueCompletionKeepsTheTypedCase)
{
    session()
        .store()
        ->submit([&](CatalogueStore& s) {
            s.setTags({ { ids[0], { Branwick::FinderTag { QStringLiteral("holiday"), 0 } } } });
        })
        .get();
    bool reloaded = false;
    session().reloadFromStore([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(UiTest::waitUntil([&] { return reloaded; }));

    session().advancedSearch().setAdvancedSearchVisible(true);
    AdvancedSearchBar* bar = window->mainPane()->advancedSearchBar();
    ASSERT_TRUE(UiTest::waitUntil([&] { return bar->isVisible() && !bar->rows()->ruleRows().empty(); }));
    RuleRow* rule = bar->rows()->ruleRows().front();
    for (QAction* action : rule->fieldMenu()->actions()) {
        if (action->text() == QStringLiteral("Tag"))
            action->trigger();
    }
    ASSERT_TRUE(UiTest::waitUntil(
        [&] { return rule->valueEditor() && rule->valueEditor()->findChild<BranwickUI::SuggestingTextField*>(); }));
    auto* field = rule->valueEditor()->findChild<BranwickUI::SuggestingTextField*>();
    field->setFocus(Qt::MouseFocusReason);
    typeAndAccept(field, QStringLiteral("Hol"));

    const auto value = [&] {
        const auto& query = session().advancedSearch().advancedQuery();
        return query ? query->root.rule(query->root.nodes.front().id())->value : Branwick::QueryValue::string({});
    };
    ASSERT_TRUE(UiTest::waitUntil([&] { return value() != Branwick::QueryValue::string({}); }));
    EXPECT_EQ(value(), Branwick::QueryValue::string(QStringLiteral("Holiday")));
}

} // namespace
