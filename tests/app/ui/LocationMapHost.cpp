// A window holding only a location map, to look at it and try it by hand:
//
//   location_map_host LATITUDE LONGITUDE NAME [--zoom STEPS] [--tiles PATTERN] [--png FILE]
//
// STEPS zooms out (negative) or in from the opening region; PATTERN is a tile address as the
// settings take it. With --png the map is drawn once its shorelines and tiles are in (or after 20 s)
// and saved to FILE.

#include "Branwick/MapTileTemplate.h"
#include "BranwickUI/LocationMapView.h"
#include "BranwickUI/MapTileSource.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        QTextStream(stderr) << "usage: location_map_host LATITUDE LONGITUDE NAME [--zoom STEPS] [--tiles PATTERN] "
                               "[--png FILE]\n";
        return 2;
    }
    const auto option = [&](const QString& name) {
        const qsizetype at = arguments.indexOf(name);
        return at > 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };
    std::shared_ptr<BranwickUI::MapTileSource> tiles;
    if (const auto pattern = Branwick::MapTileTemplate::parse(option(QStringLiteral("--tiles"))))
        tiles = BranwickUI::MapTileSource::shared(*pattern);
    BranwickUI::LocationMapView map({ arguments[1].toDouble(), arguments[2].toDouble() }, arguments[3], tiles);
    map.resize(296, BranwickUI::LocationMapView::mapHeight);
    map.show();
    const int steps = option(QStringLiteral("--zoom")).toInt();
    for (int i = 0; i < std::abs(steps); ++i)
        (steps < 0 ? map.zoomOutButton() : map.zoomInButton())->click();
    const QString png = option(QStringLiteral("--png"));
    if (png.isEmpty())
        return application.exec();
    // Shorelines and tiles arrive as events; the deadline's timer wakes the loop when they don't.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(20000);
    while (deadline.isActive()) {
        map.repaint();
        if (map.drewShorelines() && map.drewEveryTile())
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return map.grab().save(png) ? 0 : 1;
}
