#include "UiTestSupport.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/JobThread.h"
#include "app/ui/ActivityProgressIndicator.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CataloguePlaceholder.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/MediaPickerDialog.h"
#include "app/ui/WindowToolbar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace Trovella;
using namespace UiTest;

namespace {

// Bytes the scanner takes for a JPEG by name and content; the processor stores an item without a
// thumbnail for it.
const QByteArray tinyJPEG("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);

class AddMediaTest : public DelegateTest {
protected:
    void SetUp() override
    {
        window = new CatalogueWindow(*delegate);
        window->show();
        media = folder.makeFolder(QStringLiteral("Media"));
        for (const char* name : { "a.jpg", "b.jpg" }) {
            QFile file(media + QLatin1Char('/') + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tinyJPEG);
        }
    }

    void TearDown() override
    {
        MediaPickerDialog::setChooser({});
        ASSERT_TRUE(waitUntil([] { return runningJobThreads() == 0; }));
    }

    QAction* action(const QString& text)
    {
        for (QAction* candidate : window->commands()->fileMenu()->actions()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    bool imported(std::size_t count)
    {
        return waitUntil([&] { return window->session().itemCount() == count && !window->session().isImporting(); });
    }

    QPointer<CatalogueWindow> window;
    QString media;
};

} // namespace

TEST_F(AddMediaTest, MenuItemsFollowTheSessionState)
{
    QAction* addMedia = action(QStringLiteral("Add Media\u2026"));
    QAction* withCriteria = action(QStringLiteral("Add Media with Criteria\u2026"));
    ASSERT_TRUE(addMedia && withCriteria);
    EXPECT_EQ(addMedia->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_EQ(withCriteria->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+I")));
    EXPECT_TRUE(addMedia->isEnabled());

    window->session().toggleLock();
    EXPECT_FALSE(addMedia->isEnabled());
    EXPECT_FALSE(withCriteria->isEnabled());
    window->session().toggleLock();
    window->session().setImporting(true);
    EXPECT_FALSE(addMedia->isEnabled());
    window->session().setImporting(false);
    EXPECT_TRUE(withCriteria->isEnabled());
}

TEST_F(AddMediaTest, EmptyCatalogueButtonPicksAFolderAndImportsItIntoAScratchCatalogue)
{
    int asked = 0;
    MediaPickerDialog::setChooser([&](QWidget*) {
        ++asked;
        return std::optional(QStringList { media });
    });
    QPushButton* button = window->placeholder()->addMediaButton();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Add Media Folder\u2026"));
    button->click();
    ASSERT_TRUE(imported(2));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->session().scratchURL().has_value());
    EXPECT_FALSE(window->session().importJobs().isFilePickerPresented());
    EXPECT_FALSE(button->isVisible());
}

TEST_F(AddMediaTest, EmptyCataloguePlaceholderInvitesAFolderUnlessAnImportRuns)
{
    CataloguePlaceholder* placeholder = window->placeholder();
    EXPECT_EQ(placeholder->title(), QStringLiteral("No Media"));
    EXPECT_EQ(placeholder->description(), QStringLiteral("Add a folder to catalogue the media it contains."));
    EXPECT_TRUE(placeholder->showsSymbol());
    window->session().setImporting(true);
    EXPECT_FALSE(placeholder->addMediaButton()->isEnabled());
    window->session().setImporting(false);
    EXPECT_TRUE(placeholder->addMediaButton()->isEnabled());
}

TEST_F(AddMediaTest, FilesDroppedOnTheWindowAreImportedWithProgress)
{
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(media + QStringLiteral("/a.jpg")),
        QUrl::fromLocalFile(media + QStringLiteral("/b.jpg")) });
    QMimeData text;
    text.setText(QStringLiteral("not files"));
    EXPECT_FALSE(window->acceptsDrop(&text));
    window->session().toggleLock();
    EXPECT_FALSE(window->acceptsDrop(&data));
    window->session().toggleLock();
    ASSERT_TRUE(window->acceptsDrop(&data));
    window->importDrop(&data);
    QAction* progress = window->toolbar()->action(QStringLiteral("importIndicator"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(imported(2));
    EXPECT_FALSE(progress->isVisible());
}

TEST_F(AddMediaTest, StopButtonCancelsTheJobAndTheQueue)
{
    window->session().ensureStore();
    window->session().importJobs().enqueueImport({ media, media }, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(window->session().jobQueue().pending().size(), 1u);
    window->jobProgress()->stopButton()->click();
    EXPECT_TRUE(window->session().jobQueue().pending().empty());
    ASSERT_TRUE(waitUntil([&] { return !window->session().isImporting(); }));
    EXPECT_EQ(window->session().lastErrorMessage(), std::nullopt);
}

// The panel itself: a folder named in the file name field is chosen as it is, wherever it lies.
struct TypedChoice {
    const char* name;
    bool absolute; // typed as a full path from outside the folder the panel shows
};

class PickerTyping : public AddMediaTest, public testing::WithParamInterface<TypedChoice> { };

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
