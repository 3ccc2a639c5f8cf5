// The media view's keys in the window as a user types them, over a photo, a video and a photo
// added with Add Media: every key goes where the keyboard focus is, as it does at the keyboard.
// The arrows step from item to item across the video, Space plays it rather than typing into the
// search field, and a menu closed with Escape hands the keys back to the media view.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/Sorting.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/MainPane.h"
#include "app/ui/SearchField.h"
#include "app/ui/ViewerTab.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/PlayerView.h"
#include "BranwickUI/ViewerPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QTest>

using namespace Trovella;
using BranwickUI::ViewerPane;

namespace {

class MediaViewKeys : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowTest::WindowDriver& w = driver();
        const QString media = w.folder().makeFolder(QStringLiteral("Media"));
        MediaFixtures::writeCameraPhoto(media + QStringLiteral("/1 photo.jpg"), 640, 480);
        // Long enough to be playing still when the second Space comes.
        MediaFixtures::writeVideo(media + QStringLiteral("/2 video.mp4"), "mp4", 64, 48, 30.0, 15.0);
        MediaFixtures::writeCameraPhoto(media + QStringLiteral("/3 photo.jpg"), 480, 640);
        w.session().sorting().setSortOrder({ Branwick::SortComparator { Branwick::SortField::name, true } });
        ASSERT_TRUE(w.addMedia({ media }));
        ASSERT_EQ(w.shownNames(), names());

        // The first photo, opened in the media view with Ctrl+3.
        ASSERT_TRUE(w.clickCell(0));
        w.press(Qt::Key_3, Qt::ControlModifier);
        ASSERT_EQ(w.session().browser().viewMode(), Branwick::ViewMode::media);
        ASSERT_TRUE(w.waitFor([&] { return pane().content() == ViewerPane::Content::image; }));
        ASSERT_TRUE(w.waitFor([&] { return pane().isAncestorOf(QApplication::focusWidget()); }))
            << "the media view takes the keys once shown";
    }

protected:
    static QStringList names() { return { "1 photo.jpg", "2 video.mp4", "3 photo.jpg" }; }
    static ViewerPane& pane() { return *driver().window().mainPane()->viewer()->pane(); }
    static QString searchText() { return driver().toolbar().searchField()->lineEdit()->text(); }

    // Steps onto the video and waits for its player.
    static void stepOntoTheVideo()
    {
        WindowTest::WindowDriver& w = driver();
        w.press(Qt::Key_Right);
        ASSERT_EQ(w.focusedName(), names()[1]);
        ASSERT_TRUE(w.waitFor([&] { return pane().content() == ViewerPane::Content::player; }));
        QCoreApplication::processEvents();
    }
};

TEST_F(MediaViewKeys, ArrowsStepAcrossAVideoAndSpacePlaysIt)
{
    WindowTest::WindowDriver& w = driver();
    stepOntoTheVideo();
    // The embedded video window, shown, may take the keyboard for a moment.
    ASSERT_TRUE(w.waitFor([] { return QApplication::focusWidget() != nullptr; })) << "the window's widgets get no keys";
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == &pane() || (pane().isAncestorOf(focus) && focus->focusPolicy() == Qt::NoFocus))
        << "the keys went to " << focus->metaObject()->className() << " " << focus->objectName().toStdString();

    w.press(Qt::Key_Space);
    EXPECT_EQ(searchText(), QString()) << "Space typed into the search field";
    ASSERT_TRUE(pane().player());
    QMediaPlayer* player = pane().player()->player();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // While the file is still loading, Space asks again to play.
    ASSERT_TRUE(w.waitFor([&] {
        return player->mediaStatus() != QMediaPlayer::LoadingMedia
            && player->mediaStatus() != QMediaPlayer::StalledMedia;
    }));
    w.press(Qt::Key_Space);
    EXPECT_NE(pane().player()->player()->playbackState(), QMediaPlayer::PlayingState);

    w.press(Qt::Key_Right);
    EXPECT_EQ(w.focusedName(), names()[2]);
    w.press(Qt::Key_Left);
    EXPECT_EQ(w.focusedName(), names()[1]);
    w.press(Qt::Key_Left);
    EXPECT_EQ(w.focusedName(), names()[0]);
    EXPECT_EQ(searchText(), QString());
}

// A menu of the menu bar, and the video's context menu, each opened and closed with Escape.
TEST_F(MediaViewKeys, AMenuClosedWithEscapeHandsTheKeysBack)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_EQ(w.focusedName(), names()[0]);
    stepOntoTheVideo();
    QMenuBar* bar = w.window().menuBar();
    QAction* view = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text().remove(u'&') == QStringLiteral("View"))
            view = action;
    }
    ASSERT_TRUE(view);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view).center());
    ASSERT_TRUE(w.waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    w.press(Qt::Key_Escape);
    ASSERT_TRUE(w.waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_NE(QApplication::focusWidget(), static_cast<QWidget*>(bar)) << "the menu bar kept the keys";
    w.press(Qt::Key_Right);
    EXPECT_EQ(w.focusedName(), names()[2]);
    w.press(Qt::Key_Left);
    ASSERT_EQ(w.focusedName(), names()[1]);
    ASSERT_TRUE(w.waitFor([&] { return pane().content() == ViewerPane::Content::player; }));

    QWidget* surface = pane().player();
    const QPoint middle = surface->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, middle, surface->mapToGlobal(middle));
    QCoreApplication::sendEvent(surface, &click);
    ASSERT_TRUE(w.waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    w.press(Qt::Key_Escape);
    ASSERT_TRUE(w.waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // On the offscreen platform no window has the activation once this popup has closed; a window
    // manager gives it back to the catalogue window, as here.
    if (!QApplication::activeWindow())
        ASSERT_TRUE(w.waitActive(&w.window()));
    EXPECT_TRUE(pane().isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &pane());
    w.press(Qt::Key_Left);
    EXPECT_EQ(w.focusedName(), names()[0]);
}

} // namespace
