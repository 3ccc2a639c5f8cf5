// What the window draws, read from its own pixels: the albums outline's keyboard row, framed
// across the whole row as its selection is, a video in the media view, painted by the window
// itself so that the drop highlight draws over it, and its first frame while it waits at its start,
// and the duplicate preview's step buttons, light on its black viewer.

#include "MediaFixtures.h"
#include "WindowDriver.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/JobQueue.h"
#include "app/session/ScanReviews.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/AlbumsSection.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/DropHighlight.h"
#include "app/ui/DuplicatesReviewView.h"
#include "app/ui/InfoSidebar.h"
#include "app/ui/MainPane.h"
#include "app/ui/ReviewCopyCell.h"
#include "app/ui/ReviewPane.h"
#include "app/ui/ReviewPreviewWindow.h"
#include "app/ui/ViewerTab.h"

#include "BranwickUI/PlayerView.h"
#include "BranwickUI/ViewerPane.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace Trovella;
using BranwickUI::ViewerPane;

namespace {

QString describeColour(QRgb colour)
{
    return QColor(colour).name();
}

// The colours along one line of the image from x = from to x = to, each once, left to right.
QStringList coloursAlong(const QImage& image, int y, int from, int to)
{
    QStringList colours;
    for (int x = from; x <= to; ++x) {
        const QString colour = describeColour(image.pixel(x, y));
        if (colours.isEmpty() || colours.last() != colour)
            colours << colour;
    }
    return colours;
}

class OutlineDrawing : public WindowTest::WindowSuite {
protected:
    static AlbumsOutlineView& outline() { return *driver().window().sidebar()->albumsSection()->outline(); }

    // The outline's pixels along a line just inside the top of row's cell, clear of its icon and
    // name, from the viewport's left edge to its right, the frame's own edges left out.
    static QStringList rowColours(int row)
    {
        AlbumsOutlineView& view = outline();
        const QRect cell = view.visualRect(view.model()->index(row, 0));
        const QImage image = view.viewport()->grab().toImage();
        return coloursAlong(image, cell.top() + 3, 3, view.viewport()->width() - 4);
    }
};

TEST_F(OutlineDrawing, TheKeyboardsRowIsFramedFromTheLeftEdgeLikeASelectedRow)
{
    WindowTest::WindowDriver& w = driver();
    ASSERT_TRUE(w.clickSidebarRow(QStringLiteral("Library")));
    ASSERT_TRUE(w.session().albumNavigation().showsLibrary());
    // The outline has the keyboard on All Albums, as the window gives it when it is made.
    AlbumsOutlineView& view = outline();
    view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(w.waitFor([&] { return view.hasFocus(); }));
    view.selectionModel()->setCurrentIndex(view.model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_FALSE(view.selectionModel()->isSelected(view.model()->index(0, 0)));
    const QImage image = view.viewport()->grab().toImage();
    const QRect cell = view.visualRect(view.model()->index(0, 0));
    const QRgb background = image.pixel(view.viewport()->width() / 2, cell.bottom() + 20);

    const QStringList focused = rowColours(0);
    EXPECT_EQ(focused.size(), 1) << "the frame starts or stops inside the row: " << focused.join(' ').toStdString();
    EXPECT_NE(focused.value(0), describeColour(background)) << "the keyboard's row is not marked";

    ASSERT_TRUE(w.clickSidebarRow(QStringLiteral("All Albums")));
    ASSERT_TRUE(w.session().albumNavigation().showsAllAlbums());
    view.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(w.waitFor([&] { return view.hasFocus(); }));
    const QStringList selected = rowColours(0);
    EXPECT_EQ(selected.size(), 1) << "the selected row has a seam: " << selected.join(' ').toStdString();
}

class VideoDrawing : public WindowTest::WindowSuite {
protected:
    static ViewerPane& pane() { return *driver().window().mainPane()->viewer()->pane(); }

    // The window's colour at x (a fraction of the video surface's width) across its middle.
    static QColor surfaceColourAt(const QImage& image, double x)
    {
        QWidget* surface = pane().player()->findChild<QWidget*>(QStringLiteral("videoSurface"));
        const QPoint at = surface->mapTo(&driver().window(), QPoint(int(surface->width() * x), surface->height() / 2));
        return QColor(image.pixel(at * image.devicePixelRatio()));
    }
};

TEST_F(VideoDrawing, ThePlayingVideoIsPaintedByTheWindowUnderItsDropHighlight)
{
    WindowTest::WindowDriver& w = driver();
    const QString media = w.folder().makeFolder(QStringLiteral("Clip"));
    // Red on the left and blue on the right for all of its four seconds.
    MediaFixtures::writeVideo(media + QStringLiteral("/clip.mp4"), "mp4", 160, 120, 4.0, 100.0);
    ASSERT_TRUE(w.addMedia({ media }));
    ASSERT_TRUE(w.clickCell(0));
    w.press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_EQ(w.session().browser().viewMode(), Branwick::ViewMode::media);
    ASSERT_TRUE(w.waitFor([&] { return pane().content() == ViewerPane::Content::player; }));
    w.press(Qt::Key_Space);
    ASSERT_TRUE(pane().player());
    ASSERT_EQ(pane().player()->player()->playbackState(), QMediaPlayer::PlayingState);

    QWidget* surface = pane().player()->findChild<QWidget*>(QStringLiteral("videoSurface"));
    ASSERT_TRUE(surface);
    CatalogueWindow& window = w.window();
    const auto at
        = [&](double x) { return surface->mapTo(&window, QPoint(int(surface->width() * x), surface->height() / 2)); };
    const auto colourAt = [&](const QImage& image, double x) {
        const QPoint point = at(x) * image.devicePixelRatio();
        return QColor(image.pixel(point));
    };
    const auto reddish = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
    const auto bluish = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };
    QImage shown;
    EXPECT_TRUE(w.waitFor([&] {
        shown = window.grab().toImage();
        return reddish(colourAt(shown, 0.3)) && bluish(colourAt(shown, 0.7));
    })) << "the window shows "
        << colourAt(shown, 0.3).name().toStdString() << " and " << colourAt(shown, 0.7).name().toStdString()
        << " where the video is red and blue";

    // A folder dragged over the video: the window's highlight draws its border over the frame.
    const QString more = w.folder().makeFolder(QStringLiteral("More"));
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(more) });
    const QPoint over = at(0.7);
    QDragEnterEvent enter(over, Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(over, Qt::CopyAction | Qt::LinkAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    DropHighlight* highlight = window.dropHighlight();
    ASSERT_TRUE(highlight->isVisible());
    const QImage covered = window.grab().toImage();
    const QPoint border
        = highlight->mapTo(&window, QPoint(highlight->width() - 9, highlight->mapFrom(&window, at(0.5)).y()))
        * covered.devicePixelRatio();
    EXPECT_EQ(QColor(covered.pixel(border)).name(), highlight->palette().color(QPalette::Highlight).name())
        << "the highlight's border is hidden by the video";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(highlight->isVisible());
}

TEST_F(VideoDrawing, AVideoWaitingAtItsStartShowsItsFirstFrame)
{
    WindowTest::WindowDriver& w = driver();
    const QString media = w.folder().makeFolder(QStringLiteral("Clips"));
    // Red and blue for all of its seconds; the second clip is green from its start.
    MediaFixtures::writeVideo(media + QStringLiteral("/a.mp4"), "mp4", 160, 120, 4.0, 100.0);
    MediaFixtures::writeVideo(media + QStringLiteral("/b.mp4"), "mp4", 160, 120, 4.0, 0.0);
    ASSERT_TRUE(w.addMedia({ media }));
    w.press(Qt::Key_2, Qt::ControlModifier);
    const QStringList names = w.shownNames();
    const int a = int(names.indexOf(QStringLiteral("a.mp4")));
    ASSERT_GE(a, 0);
    ASSERT_EQ(names.value(a + 1), QStringLiteral("b.mp4"));
    ASSERT_TRUE(w.clickCell(a));
    w.press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_EQ(w.session().browser().viewMode(), Branwick::ViewMode::media);
    ASSERT_TRUE(w.waitFor([&] { return pane().content() == ViewerPane::Content::player && pane().player(); }));
    const QUrl first = pane().player()->source();
    ASSERT_EQ(first.fileName(), QStringLiteral("a.mp4"));

    const auto reddish = [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
    const auto bluish = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };
    const auto greenish = [](QColor c) { return c.green() > 180 && c.red() < 80 && c.blue() < 80; };
    const auto showsClip = [&](bool redAndBlue, QImage& shown) {
        return w.waitFor([&] {
            shown = w.window().grab().toImage();
            return redAndBlue ? reddish(surfaceColourAt(shown, 0.3)) && bluish(surfaceColourAt(shown, 0.7))
                              : greenish(surfaceColourAt(shown, 0.3)) && greenish(surfaceColourAt(shown, 0.7));
        });
    };
    QImage shown;
    EXPECT_TRUE(showsClip(true, shown)) << first.fileName().toStdString() << " waiting at its start shows "
                                        << surfaceColourAt(shown, 0.3).name().toStdString() << " and "
                                        << surfaceColourAt(shown, 0.7).name().toStdString();
    EXPECT_FALSE(pane().player()->isPlaying()) << "showing the first frame started the playback";
    EXPECT_EQ(pane().player()->player()->position(), 0);

    // The next video, also waiting, shows its own first frame in place of the last one's.
    w.press(Qt::Key_Right);
    ASSERT_TRUE(w.waitFor([&] { return pane().player() && pane().player()->source() != first; }));
    ASSERT_EQ(pane().player()->source().fileName(), QStringLiteral("b.mp4"));
    EXPECT_TRUE(showsClip(false, shown)) << pane().player()->source().fileName().toStdString()
                                         << " waiting at its start shows "
                                         << surfaceColourAt(shown, 0.3).name().toStdString() << " and "
                                         << surfaceColourAt(shown, 0.7).name().toStdString();
    EXPECT_FALSE(pane().player()->isPlaying());
}

} // namespace

namespace {

// Two copies of a small photo, found by Find Duplicates.
class PreviewDrawing : public WindowTest::WindowSuite {
public:
    static void SetUpTestSuite()
    {
        WindowSuite::SetUpTestSuite();
        WindowTest::WindowDriver& w = driver();
        const QString media = w.folder().makeFolder(QStringLiteral("Copies"));
        // Far smaller than the viewer, which does not enlarge it: black all round the photo.
        const QString shot = MediaFixtures::cameraPhoto(320, 240, 1);
        ASSERT_TRUE(QFile::copy(shot, media + QStringLiteral("/a.jpg")));
        ASSERT_TRUE(QFile::copy(shot, media + QStringLiteral("/b.jpg")));
        ASSERT_TRUE(w.addMedia({ media }));
        ASSERT_EQ(w.session().itemCount(), 2u);
        w.press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        ScanReviews& reviews = w.session().scanReviews();
        ASSERT_TRUE(w.waitFor(
            [&] { return reviews.duplicateGroups().has_value() && !w.session().jobQueue().hasRunningJob(); }, 60000));
        ASSERT_EQ(reviews.duplicateGroups()->size(), 1u);
    }

protected:
    void TearDown() override
    {
        if (ReviewPreviewWindow* window = shownPreview())
            window->close();
    }

    static ReviewPreviewWindow* shownPreview()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* preview = dynamic_cast<ReviewPreviewWindow*>(widget); preview && preview->isVisible())
                return preview;
        }
        return nullptr;
    }

    // Double-clicks the review's first copy and returns its preview once shown.
    static ReviewPreviewWindow* openPreview()
    {
        ReviewPane* pane = driver().window().mainPane()->duplicatesReview();
        if (pane->cells().empty())
            return nullptr;
        QTest::mouseDClick(pane->cells().front(), Qt::LeftButton, {}, QPoint(10, 10));
        if (!driver().waitFor([] { return shownPreview() != nullptr; }))
            return nullptr;
        return shownPreview();
    }

    // The lightest pixel of the window's picture within rect (in window coordinates).
    static int lightestIn(QWidget& window, const QRect& rect)
    {
        const QImage image = window.grab(rect).toImage();
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
        }
        return lightest;
    }
};

TEST_F(PreviewDrawing, TheStepButtonsAreLightChevronsOnTheBlackViewerEvenUnderThePointer)
{
    ReviewPreviewWindow* preview = openPreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(driver().waitFor([&] { return preview->showsPicture(); }));
    for (QToolButton* button : { preview->previousButton(), preview->nextButton() }) {
        const auto leave = qScopeGuard([button] { button->setAttribute(Qt::WA_UnderMouse, false); });
        ASSERT_TRUE(button->isVisible());
        const QRect area(button->mapTo(preview, QPoint()), button->size());
        EXPECT_GT(lightestIn(*preview, area), 150) << button->toolTip().toStdString() << ": no chevron to be seen";

        // Under the pointer the button stays a chevron on black: no light panel behind it.
        // (The offscreen platform moves no pointer: the button is told it is under it, as Qt does.)
        button->setAttribute(Qt::WA_UnderMouse, true);
        QEvent entered(QEvent::Enter);
        QApplication::sendEvent(button, &entered);
        const QRect corner(area.topLeft() + QPoint(2, 2), QSize(4, 4));
        EXPECT_LT(lightestIn(*preview, corner), 40) << button->toolTip().toStdString() << ": a panel under the pointer";
    }
}

} // namespace
