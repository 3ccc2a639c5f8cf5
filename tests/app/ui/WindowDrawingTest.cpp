// What the window draws, read from its own pixels: the albums outline's keyboard row, framed
// across the whole row as its selection is.

#include "WindowDriver.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueSession.h"
#include "app/ui/AlbumsOutlineView.h"
#include "app/ui/AlbumsSection.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/InfoSidebar.h"

#include <QApplication>
#include <QImage>

using namespace Trovella;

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

} // namespace
