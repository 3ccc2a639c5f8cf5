// A walk through the window as a new user takes it, saving a picture of the window after each
// step for a person to look at: add a folder of pictures by dropping it, search, switch to the
// list, sort from a column header, lock. Run by hand on a display (xvfb-run will do) with
// QT_QPA_PLATFORM=xcb, TROVELLA_TOUR_DIR naming the folder for the pictures, and the gtest flags
// --gtest_also_run_disabled_tests --gtest_filter='*Tour*'.

#include "UiTestSupport.h"

#include "app/session/BrowserState.h"
#include "app/session/CompareState.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SlideshowLaunch.h"
#include "app/ui/ListModel.h"
#include "app/ui/ListTab.h"
#include "app/ui/MainPane.h"
#include "app/ui/SearchField.h"
#include "app/ui/WindowToolbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTest>

using namespace Trovella;

namespace {

class WindowTour : public UiTest::DelegateTest { };

TEST_F(WindowTour, DISABLED_NewUserTour)
{
    const QString out = qEnvironmentVariable("TROVELLA_TOUR_DIR", QStringLiteral("/tmp/trovella-tour"));
    QDir().mkpath(out);
    const QString photos = folder.makeFolder(QStringLiteral("Holiday"));
    for (int i = 0; i < 14; ++i) {
        QImage image(320 + 40 * (i % 4), 240 + 30 * (i % 3), QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 48, QFont::Bold));
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        painter.end();
        const QString name = i % 5 == 0 ? QStringLiteral("beach_%1.jpg") : QStringLiteral("IMG_%1.jpg");
        image.save(photos + QLatin1Char('/') + name.arg(i, 2, 10, QLatin1Char('0')), "JPEG", 85);
    }

    auto* window = new CatalogueWindow(*delegate);
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto shoot = [&](const char* name) {
        QTest::qWait(400);
        window->grab().save(out + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    };
    shoot("1-empty");

    QMimeData drop;
    drop.setUrls({ QUrl::fromLocalFile(photos) });
    window->dropTargeted(true, &drop);
    shoot("2-drop-highlight");
    window->dropTargeted(false, nullptr);
    ASSERT_TRUE(window->importDrop(&drop));
    ASSERT_TRUE(UiTest::waitUntil(
        [&] { return window->session().itemCount() == 14 && !window->session().isImporting(); }, 60000));
    shoot("3-grid");

    SearchField* search = window->toolbar()->searchField();
    search->lineEdit()->setFocus();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("beach"));
    QTest::qWait(300);
    shoot("4-search");
    search->lineEdit()->clear();
    window->setFocus();
    QTest::qWait(300);

    window->mainPane()->pickerButton(int(Branwick::ViewMode::list))->click();
    shoot("5-list");
    window->list()->horizontalHeader()->sectionClicked(int(ListColumn::size));
    window->list()->selectRow(2);
    shoot("6-list-sorted-selected");

    window->toolbar()->action(QStringLiteral("lock"))->trigger();
    window->dropTargeted(true, &drop);
    shoot("7-locked-drop");
    window->dropTargeted(false, nullptr);
    window->session().browser().openInMediaView(*window->list()->listModel().idAt(2));
    shoot("8-media");
    window->toolbar()->action(QStringLiteral("lock"))->trigger();

    // Four items side by side with the histogram and clipping on, each window shot on its own.
    window->session().browser().setViewMode(Branwick::ViewMode::thumbnails);
    const std::vector<Row>& rows = window->session().displayList().rows();
    ItemIDSet four;
    for (std::size_t i = 0; i < 4; ++i)
        four.insert(window->session().library().ids()[rows[i]]);
    window->session().setSelection(four);
    window->session().compare().openCompareWindow();
    QTest::qWait(1500);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || !top->windowTitle().contains(QStringLiteral("Compare")))
            continue;
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            if (button->text() == QStringLiteral("Histogram") || button->text() == QStringLiteral("Clipping"))
                button->click();
        }
        QTest::qWait(800);
        top->grab().save(out + QStringLiteral("/9-compare.png"));
    }
    window->session().compare().closeCompareWindow();

    window->session().selectAll();
    window->session().slideshow().startInWindowSlideshow();
    QTest::qWait(2500);
    shoot("10-slideshow-in-window");
}

} // namespace
