// The media view's keys in the window as a user types them, over a photo, a video and a photo
// imported through the session: every key goes where the keyboard focus is, as it does at the
// keyboard. The arrows step from item to item across the video, Space plays it rather than typing
// into the search field, and a menu closed with Escape hands the keys back to the media view.

#include "MediaFixtures.h"
#include "UiTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/DisplayList.h"
#include "app/session/ImportJobs.h"
#include "app/session/ItemLibrary.h"
#include "app/session/JobThread.h"
#include "app/session/Sorting.h"
#include "app/ui/MainPane.h"
#include "app/ui/SearchField.h"
#include "app/ui/ViewerTab.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/PlayerView.h"
#include "BranwickUI/ViewerPane.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace Trovella;
using BranwickUI::ViewerPane;
using UiTest::waitUntil;

namespace {

class MediaViewKeysTest : public UiTest::DelegateTest {
protected:
    void SetUp() override
    {
        const QString media = folder.makeFolder(QStringLiteral("Media"));
        MediaFixtures::writeCameraPhoto(media + QStringLiteral("/1 photo.jpg"), 640, 480);
        MediaFixtures::writeVideo(media + QStringLiteral("/2 video.mp4"), "mp4", 64, 48, 30.0, 15.0);
        MediaFixtures::writeCameraPhoto(media + QStringLiteral("/3 photo.jpg"), 480, 640);

        window = new CatalogueWindow(*delegate);
        window->resize(1100, 750);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        session().sorting().setSortOrder({ Branwick::SortComparator { Branwick::SortField::name, true } });
        session().importJobs().enqueueImport({ media }, std::nullopt, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(waitUntil([&] { return session().itemCount() == 3 && !session().isImporting(); }, 60000));
        names = { QStringLiteral("1 photo.jpg"), QStringLiteral("2 video.mp4"), QStringLiteral("3 photo.jpg") };
        ASSERT_EQ(shownNames(), names);

        // The first photo, opened in the media view with Ctrl+3.
        session().setSelection({ idAt(0) });
        session().setFocusedItemID(idAt(0));
        press(Qt::Key_3, Qt::ControlModifier);
        ASSERT_EQ(session().browser().viewMode(), Branwick::ViewMode::media);
        ASSERT_TRUE(waitUntil([&] { return pane().content() == ViewerPane::Content::image; }));
        ASSERT_TRUE(waitUntil([&] { return pane().isAncestorOf(QApplication::focusWidget()); }))
            << "the media view takes the keys once shown";
    }

    void TearDown() override
    {
        ASSERT_TRUE(waitUntil([] { return runningJobThreads() == 0; }));
    }

    CatalogueSession& session() { return window->session(); }
    ViewerPane& pane() { return *window->mainPane()->viewer()->pane(); }
    ItemID idAt(std::size_t index) { return session().library().ids()[session().displayList().rows()[index]]; }
    QStringList shownNames()
    {
        QStringList shown;
        for (const Row row : session().displayList().rows())
            shown << session().library().name(row);
        return shown;
    }
    QString focusedName()
    {
        const std::optional<ItemID> id = session().focusedItemID();
        return id ? session().library().name(session().library().rowOf(*id)) : QString();
    }
    QString searchText() { return window->toolbar()->searchField()->lineEdit()->text(); }

    // A key as the keyboard gives it: to the focused widget (the open menu, while one is open).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::activePopupWidget();
        if (!target)
            target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.data(), key, modifiers);
    }

    // Steps onto the video and waits for its player.
    void stepOntoTheVideo()
    {
        press(Qt::Key_Right);
        ASSERT_EQ(focusedName(), names[1]);
        ASSERT_TRUE(waitUntil([&] { return pane().content() == ViewerPane::Content::player; }));
        QCoreApplication::processEvents();
    }

    QPointer<CatalogueWindow> window;
    QStringList names;
};

TEST_F(MediaViewKeysTest, ArrowsStepAcrossAVideoAndSpacePlaysIt)
{
    stepOntoTheVideo();
    // The embedded video window, shown, may take the keyboard for a moment.
    waitUntil([] { return QApplication::focusWidget() != nullptr; });
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << "the window's widgets get no keys";
    EXPECT_TRUE(focus == &pane() || (pane().isAncestorOf(focus) && focus->focusPolicy() == Qt::NoFocus))
        << "the keys went to " << focus->metaObject()->className() << " " << focus->objectName().toStdString();

    press(Qt::Key_Space);
    EXPECT_EQ(searchText(), QString()) << "Space typed into the search field";
    ASSERT_TRUE(pane().player());
    QMediaPlayer* player = pane().player()->player();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // While the file is still loading, Space asks again to play.
    ASSERT_TRUE(waitUntil([&] {
        return player->mediaStatus() != QMediaPlayer::LoadingMedia
            && player->mediaStatus() != QMediaPlayer::StalledMedia;
    }));
    press(Qt::Key_Space);
    EXPECT_NE(pane().player()->player()->playbackState(), QMediaPlayer::PlayingState);

    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), names[2]);
    press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), names[1]);
    press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), names[0]);
    EXPECT_EQ(searchText(), QString());
}

// A menu of the menu bar, and the video's context menu, each opened and closed with Escape.
TEST_F(MediaViewKeysTest, AMenuClosedWithEscapeHandsTheKeysBack)
{
    stepOntoTheVideo();
    QMenuBar* bar = window->menuBar();
    QAction* view = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text().remove(u'&') == QStringLiteral("View"))
            view = action;
    }
    ASSERT_TRUE(view);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view).center());
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_NE(QApplication::focusWidget(), static_cast<QWidget*>(bar)) << "the menu bar kept the keys";
    press(Qt::Key_Right);
    EXPECT_EQ(focusedName(), names[2]);
    press(Qt::Key_Left);
    ASSERT_EQ(focusedName(), names[1]);
    ASSERT_TRUE(waitUntil([&] { return pane().content() == ViewerPane::Content::player; }));

    QWidget* surface = pane().player();
    const QPoint middle = surface->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, middle, surface->mapToGlobal(middle));
    QCoreApplication::sendEvent(surface, &click);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), names[0]);
}

} // namespace
