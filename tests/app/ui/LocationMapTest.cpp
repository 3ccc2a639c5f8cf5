#include "UiTestSupport.h"

#include "app/model/CatalogueStore.h"
#include "app/ui/GeneralSettingsTab.h"
#include "app/ui/ItemInfoView.h"
#include "app/ui/SettingsTab.h"

#include "Branwick/MapTileTemplate.h"
#include "BranwickUI/LocationMapView.h"
#include "BranwickUI/MapTileSource.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Trovella;
using BranwickUI::LocationMapView;
namespace WM = Branwick::WebMercator;

namespace {

// Takes the "geo:" addresses the desktop would open, through Qt's own handler registry.
class GeoAddressCatcher : public QObject {
    Q_OBJECT
public:
    GeoAddressCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("geo"), this, "open"); }
    ~GeoAddressCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("geo")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class LocationMapTest : public testing::Test {
protected:
    LocationMapTest()
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~LocationMapTest() override { QLocale::setDefault(QLocale::system()); }

    // Items whose stored metadata hold these GPS values, or none.
    std::vector<MediaItem> addItems(const std::vector<const char*>& metadata)
    {
        store = std::shared_ptr<CatalogueStore>(CatalogueStore::open(folder.file(QStringLiteral("c/catalog.sqlite"))));
        return store
            ->submit([&](CatalogueStore& s) {
                std::vector<Branwick::PendingItem> pending;
                for (const char* json : metadata) {
                    Branwick::PendingItem item;
                    item.name = QStringLiteral("IMG_%1.jpg").arg(pending.size());
                    item.relativePath = item.name;
                    if (json)
                        item.metadataJSON = QString::fromUtf8(json);
                    pending.push_back(item);
                }
                return s.upsertItems(pending, s.addRoot(folder.makeFolder(QStringLiteral("p")), std::nullopt).id);
            })
            .get();
    }

    // Shows the item and waits for its metadata digest, with this latitude.
    void show(ItemInfoView& view, const MediaItem& item, std::optional<double> latitude)
    {
        view.setItem(item, std::nullopt, store);
        ASSERT_TRUE(UiTest::waitUntil([&] { return view.details() && view.details()->latitude == latitude; }));
        QCoreApplication::processEvents();
    }

    TemporaryFolder folder;
    QSettings settings;
    std::shared_ptr<CatalogueStore> store;
};

constexpr const char* paris
    = R"({"{GPS}":{"Latitude":48.8584,"LatitudeRef":"N","Longitude":2.2945,"LongitudeRef":"E"}})";
constexpr const char* sydney
    = R"({"{GPS}":{"Latitude":33.8568,"LatitudeRef":"S","Longitude":151.2153,"LongitudeRef":"E"}})";
constexpr const char* noPlace = R"({"{TIFF}":{"Model":"X100"}})";

TEST_F(LocationMapTest, ItemsWithCoordinatesShowAMapWithTheirMarker)
{
    const std::vector<MediaItem> items = addItems({ paris, paris, sydney, noPlace });
    ItemInfoView view(&settings);
    view.resize(320, 900);
    view.show();

    show(view, items[0], 48.8584);
    LocationMapView* map = view.locationMap();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->height(), LocationMapView::mapHeight);
    EXPECT_EQ(map->place(), (WM::Coordinate { 48.8584, 2.2945 }));
    EXPECT_EQ(map->name(), QStringLiteral("IMG_0.jpg"));
    EXPECT_EQ(map->identity(), QStringLiteral("location-map-48.8584-2.2945"));
    EXPECT_EQ(map->tiles(), nullptr) << "no tiles without a pattern";
    // The map opens on the place: the marker's point is the map's centre, at the zoom that fits
    // 0.02° of latitude and longitude in it.
    EXPECT_NEAR(map->markerPosition().x(), map->width() / 2.0, 1e-6);
    EXPECT_NEAR(map->markerPosition().y(), map->height() / 2.0, 1e-6);
    EXPECT_NEAR(map->zoom(), WM::zoomToFit(map->place(), 0.02, 0.02, map->size()), 1e-9);
    EXPECT_TRUE(view.sectionTitles().contains(QStringLiteral("Location")));

    // The user moves the map, then another item at the same place keeps that map and its camera.
    map->zoomInButton()->click();
    const double zoomed = map->zoom();
    show(view, items[1], 48.8584);
    EXPECT_EQ(view.locationMap(), map);
    EXPECT_EQ(map->zoom(), zoomed);
    EXPECT_EQ(map->name(), QStringLiteral("IMG_1.jpg"));

    // Other coordinates open the map on them, as a new map would: the camera the user moved is
    // not carried over.
    show(view, items[2], -33.8568);
    ASSERT_TRUE(view.locationMap());
    EXPECT_EQ(view.locationMap()->place(), (WM::Coordinate { -33.8568, 151.2153 }));
    EXPECT_EQ(view.locationMap()->identity(), QStringLiteral("location-map--33.8568-151.2153"));
    EXPECT_EQ(view.locationMap()->name(), QStringLiteral("IMG_2.jpg"));
    EXPECT_NEAR(view.locationMap()->markerPosition().x(), view.locationMap()->width() / 2.0, 1e-6);
    EXPECT_NEAR(view.locationMap()->centre().latitude, -33.8568, 1e-9);
    EXPECT_NEAR(view.locationMap()->zoom(),
        WM::zoomToFit(view.locationMap()->place(), 0.02, 0.02, view.locationMap()->size()), 1e-9);

    // No coordinates, no map.
    show(view, items[3], std::nullopt);
    EXPECT_EQ(view.locationMap(), nullptr);
    EXPECT_TRUE(view.findChildren<LocationMapView*>().isEmpty());
    EXPECT_FALSE(view.sectionTitles().contains(QStringLiteral("Location")));
    view.clear();
    EXPECT_EQ(view.locationMap(), nullptr);
}

TEST_F(LocationMapTest, OpenInMapsHandsTheDesktopAGeoAddress)
{
    LocationMapView map({ 48.8584, 2.2945 }, QStringLiteral("Tower"));
    map.resize(300, LocationMapView::mapHeight);
    map.show();
    GeoAddressCatcher desktop;
    EXPECT_EQ(map.openButton()->toolTip(), QStringLiteral("Open in Maps"));
    EXPECT_GT(map.openButton()->x(), map.width() / 2) << "in the top trailing corner";
    EXPECT_LT(map.openButton()->y(), map.height() / 2);
    map.openButton()->click();
    EXPECT_EQ(desktop.opened, QList<QUrl> { QUrl(QStringLiteral("geo:48.8584,2.2945")) });
}

TEST_F(LocationMapTest, PansAndZoomsWithoutLosingThePlace)
{
    LocationMapView map({ 0.5, 179.999 }, QStringLiteral("Date line"));
    map.resize(300, LocationMapView::mapHeight);
    map.show();
    const double initial = map.zoom();
    map.zoomOutButton()->click();
    EXPECT_NEAR(map.zoom(), initial - 1, 1e-9);
    EXPECT_NEAR(map.markerPosition().x(), 150, 1e-6) << "the buttons zoom about the centre";

    // Dragging east across the antimeridian: the marker follows the hand on the nearest copy of
    // the world.
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(150, 75));
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 60), QPointF(90, 60), map.mapToGlobal(QPointF(90, 60)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&map, &move);
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(90, 60));
    EXPECT_NEAR(map.markerPosition().x(), 90, 1e-6);
    EXPECT_NEAR(map.markerPosition().y(), 60, 1e-6);
    EXPECT_GT(map.centre().longitude, -180.0);
    EXPECT_LT(map.centre().longitude, -179.9) << "the centre wrapped to the far side";

    // Zooming all the way out stops where the world still fills the height.
    for (int i = 0; i < 30; ++i)
        map.zoomOutButton()->click();
    EXPECT_GE(WM::worldSize(map.zoom()), map.height() - 1e-9);
    for (int i = 0; i < 30; ++i)
        map.zoomInButton()->click();
    EXPECT_EQ(map.zoom(), WM::maxZoom);
}

TEST_F(LocationMapTest, TilesComeFromTheCacheFolderWhenThePatternIsSet)
{
    const auto pattern = Branwick::MapTileTemplate::parse(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    ASSERT_TRUE(pattern);
    const Branwick::MapTileCache cache(folder.path(), *pattern);
    QImage red(256, 256, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    LocationMapView map({ 48.8584, 2.2945 }, QStringLiteral("Tower"));
    map.resize(300, LocationMapView::mapHeight);
    map.show();
    const int z = int(std::lround(map.zoom()));
    // Every tile the map shows is on disk, so nothing is fetched.
    for (int x = -2; x <= 2; ++x) {
        for (int y = -2; y <= 2; ++y) {
            const WM::Tile centre = WM::tileAt(map.place(), z);
            ASSERT_TRUE(cache.write({ z, centre.x + x, centre.y + y }, png));
        }
    }
    auto source = std::make_shared<BranwickUI::MapTileSource>(*pattern, folder.path());
    QSignalSpy arrived(source.get(), &BranwickUI::MapTileSource::tileArrived);
    map.setTiles(source);
    // Drawing asks for the tiles; each arrives from the disk a little later. The base map's light
    // land passes for red too, so the wait is for the tile's colour, not its red alone.
    QImage shown;
    ASSERT_TRUE(UiTest::waitUntil([&] {
        shown = map.grab().toImage();
        const QColor corner = shown.pixelColor(shown.width() / 4, 12);
        return arrived.count() >= 2 && corner.red() > 200 && corner.green() < 40;
    }));
    // A corner far from the marker, the coordinates and the buttons shows the tile.
    EXPECT_LT(shown.pixelColor(shown.width() / 4, 12).green(), 40);
}

TEST_F(LocationMapTest, TheTilePatternIsAGeneralSettingFlaggedWhileUnusable)
{
    GeneralSettingsTab tab(settings);
    tab.show();
    EXPECT_LE(tab.minimumSizeHint().height(), contentHeight(SettingsTab::general)) << "the tab still fits";
    const QString key = QLatin1String(Branwick::MapTileTemplate::preferenceKey);
    EXPECT_TRUE(tab.mapTilesField()->text().isEmpty());
    EXPECT_FALSE(tab.mapTilesWarning()->isVisible());
    tab.mapTilesField()->setText(QStringLiteral("file:///tmp/{z}/{x}/{y}.png"));
    EXPECT_TRUE(tab.mapTilesWarning()->isVisible());
    // Nothing listens there: the map's fetches fail at once.
    tab.mapTilesField()->setText(QStringLiteral(" http://127.0.0.1:9/{z}/{x}/{y}.png "));
    EXPECT_FALSE(tab.mapTilesWarning()->isVisible());
    EXPECT_EQ(settings.value(key).toString(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));

    // A map built now uses the pattern.
    const std::vector<MediaItem> items = addItems({ paris });
    ItemInfoView view(&settings);
    view.show();
    show(view, items[0], 48.8584);
    ASSERT_TRUE(view.locationMap());
    ASSERT_TRUE(view.locationMap()->tiles());
    EXPECT_EQ(view.locationMap()->tiles()->pattern().text(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    GeneralSettingsTab again(settings);
    EXPECT_EQ(again.mapTilesField()->text(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

} // namespace

#include "LocationMapTest.moc"
