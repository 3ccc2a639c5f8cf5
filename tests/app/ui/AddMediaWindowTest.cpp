// Add Media in the window: the File menu's items follow the lock and a running import, the empty
// catalogue's placeholder invites a folder and its button imports one, the grid taking its place, files dropped on the
// window come in with the toolbar's progress, and the progress's stop button ends the job and the queue. The tests
// share one window, which starts empty and fills as they go.

#include "WindowDriver.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/JobQueue.h"
#include "app/ui/ActivityProgressIndicator.h"
#include "app/ui/CataloguePlaceholder.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/GridTab.h"
#include "app/ui/WindowToolbar.h"

#include <QAction>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

using namespace Trovella;

namespace {

class AddMediaWindowTest : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        // Bytes the scanner takes for a JPEG by name and content; the processor stores an item
        // without a thumbnail for each.
        const QByteArray tinyJPEG("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);
        media = driver().folder().makeFolder(QStringLiteral("Media"));
        dropped = driver().folder().makeFolder(QStringLiteral("Dropped"));
        for (const QString& path : { media + QStringLiteral("/a.jpg"), media + QStringLiteral("/b.jpg"),
                 dropped + QStringLiteral("/c.jpg"), dropped + QStringLiteral("/d.jpg") }) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(tinyJPEG);
        }
    }

protected:
    static CatalogueSession& session() { return driver().session(); }
    static bool imported(std::size_t count)
    {
        return driver().waitFor([&] { return session().itemCount() == count && !session().isImporting(); });
    }

    static inline QString media;
    static inline QString dropped;
};

TEST_F(AddMediaWindowTest, EmptyCataloguePlaceholderInvitesAFolderUnlessAnImportRuns)
{
    CataloguePlaceholder* placeholder = driver().window().placeholder();
    EXPECT_EQ(placeholder->title(), QStringLiteral("No Media"));
    EXPECT_EQ(placeholder->description(), QStringLiteral("Add a folder to catalogue the media it contains."));
    EXPECT_TRUE(placeholder->showsSymbol());
    EXPECT_TRUE(placeholder->isVisible()) << "an empty catalogue keeps its placeholder";
    EXPECT_FALSE(driver().window().grid()->isVisible());
    session().state().setImporting(true);
    EXPECT_FALSE(placeholder->addMediaButton()->isEnabled());
    session().state().setImporting(false);
    EXPECT_TRUE(placeholder->addMediaButton()->isEnabled());
}

TEST_F(AddMediaWindowTest, EmptyCatalogueButtonPicksAFolderAndImportsItIntoAScratchCatalogue)
{
    WindowTest::WindowDriver& w = driver();
    QPushButton* button = w.window().placeholder()->addMediaButton();
    ASSERT_TRUE(button->isVisible());
    w.mediaChoices.push_back({ media });
    ASSERT_TRUE(w.clickButton(QStringLiteral("Add Media Folder\u2026")));
    ASSERT_TRUE(imported(2));
    EXPECT_TRUE(w.mediaChoices.empty()) << "the panel was not asked";
    EXPECT_TRUE(session().scratchURL().has_value());
    EXPECT_FALSE(session().importJobs().isFilePickerPresented());
    EXPECT_FALSE(button->isVisible());
    // The grid takes the placeholder's place once the catalogue has items.
    EXPECT_TRUE(w.window().grid()->isVisible());
    EXPECT_EQ(w.window().grid()->layout().count(), 2u);
}

TEST_F(AddMediaWindowTest, MenuItemsFollowTheSessionState)
{
    WindowTest::WindowDriver& w = driver();
    const QStringList addMedia { "File", "Add Media\u2026" };
    const QStringList withCriteria { "File", "Add Media with Criteria\u2026" };
    ASSERT_TRUE(w.menuItem(addMedia) && w.menuItem(withCriteria));
    EXPECT_EQ(w.menuItem(addMedia)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_EQ(w.menuItem(withCriteria)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Shift+I")));
    EXPECT_TRUE(w.menuEnabled(addMedia));

    // Lock Catalogue's key, twice (the catalogue has its items now).
    w.press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(w.menuEnabled(addMedia));
    EXPECT_FALSE(w.menuEnabled(withCriteria));
    w.press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_FALSE(session().isLocked());
    session().state().setImporting(true);
    EXPECT_FALSE(w.menuEnabled(addMedia));
    session().state().setImporting(false);
    EXPECT_TRUE(w.menuEnabled(withCriteria));
}

TEST_F(AddMediaWindowTest, FilesDroppedOnTheWindowAreImportedWithProgress)
{
    CatalogueWindow& window = driver().window();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(dropped + QStringLiteral("/c.jpg")),
        QUrl::fromLocalFile(dropped + QStringLiteral("/d.jpg")) });
    QMimeData text;
    text.setText(QStringLiteral("not files"));
    EXPECT_FALSE(window.acceptsDrop(&text));
    driver().press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(session().isLocked());
    EXPECT_FALSE(window.acceptsDrop(&data));
    driver().press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window.acceptsDrop(&data));
    window.importDrop(&data);
    QAction* progress = window.toolbar()->action(QStringLiteral("importIndicator"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(imported(4));
    EXPECT_FALSE(progress->isVisible());
}

TEST_F(AddMediaWindowTest, StopButtonCancelsTheJobAndTheQueue)
{
    CatalogueWindow& window = driver().window();
    session().importJobs().enqueueImport({ media, media }, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(session().jobQueue().pending().size(), 1u);
    window.jobProgress()->stopButton()->click();
    EXPECT_TRUE(session().jobQueue().pending().empty());
    ASSERT_TRUE(driver().waitFor([&] { return !session().isImporting(); }));
    EXPECT_EQ(session().lastErrorMessage(), std::nullopt);
}

} // namespace
