#include "UiTestSupport.h"

#include "app/ui/MediaPickerDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

using namespace Trovella;
using namespace UiTest;

namespace {

// The panel itself, with no window: a folder named in the file name field is chosen as it is,
// wherever it lies.
struct TypedChoice {
    const char* name;
    bool absolute; // typed as a full path from outside the folder the panel shows
};

class PickerTyping : public testing::TestWithParam<TypedChoice> {
protected:
    TemporaryFolder folder;
    const QString media = folder.makeFolder(QStringLiteral("Media"));
};

TEST_P(PickerTyping, ChoosesTheFolderNamedInTheField)
{
    const QString shown = folder.makeFolder(QStringLiteral("Shown"));
    const QString wanted = GetParam().absolute ? media : folder.makeFolder(QStringLiteral("Shown/Inner"));
    bool typed = false;
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        }));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        dialog->setDirectory(shown);
        field->setText(GetParam().absolute ? wanted : QStringLiteral("Inner"));
        // The views select what the field names once the model has read it.
        waitUntil([&] {
            for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
                if (view->isVisible() && view->selectionModel() && view->selectionModel()->hasSelection())
                    return true;
            }
            return false;
        });
        typed = true;
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QStringList> chosen = MediaPickerDialog::choose(nullptr);
    EXPECT_TRUE(typed);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, QStringList { wanted });
}

INSTANTIATE_TEST_SUITE_P(Fields, PickerTyping,
    testing::Values(TypedChoice { "absolutePath", true }, TypedChoice { "nameInShownFolder", false }),
    [](const testing::TestParamInfo<TypedChoice>& info) { return std::string(info.param.name); });

} // namespace
