/*
 * Times the image viewer from a change of focus to a painted picture and prints the figures beside
 * goals, with a bare libvips decode as the yardstick. A stub session over a list of paths stands
 * in for a catalogue: the pane is driven by changing the session's focus, and the event loop is
 * then turned until the pane holds the wanted picture. Three measurements follow one another and
 * share one loader, one settings object and one pass flag. Corpus files are written first and read
 * once, and caches and thread pools are emptied or drained before the clock starts where leftovers
 * would distort a time.
 */
#include "viewer_bench.h"

#include "app/session/BackgroundTask.h"
#include "bench_support.h"
#include "scroll_frames.h"

#include "BranwickUI/ViewerPane.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/ImageAnalysis.h"
#include "Branwick/ProcessSettings.h"
#include "Branwick/ViewerImageLoader.h"
#include "Branwick/ViewerSession.h"
#include "BranwickUI/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <vips/vips.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Trovella::Bench {

namespace {

using Branwick::ViewerItem;

// The viewer over a list of files in display order, as a catalogue window's session answers it.
class FileListSession : public Branwick::ViewerSession {
public:
    explicit FileListSession(QStringList paths)
        : m_paths(std::move(paths))
        , m_magnifier([](bool) {})
    {
    }
    // The index is stored before the signal goes out, so a slot that asks for the focused item
    // already gets the new one. The signal is sent even when the index stays the same.
    void focus(int index)
    {
        m_focus = index;
        Q_EMIT focusedItemChanged();
    }
    int focusIndex() const { return m_focus; }
    // Read on each call of neighbourItems(), so clearing it before the first focus change keeps
    // neighbours out of the cache.
    bool prefetches = true;

    std::optional<ViewerItem> focusedItem() const override
    {
        if (m_focus < 0)
            return std::nullopt;
        return item(m_focus);
    }
    // Ids are the list index plus one: index 0 has id 1, and the starting index of -1 means no
    // focus and gives no id.
    std::optional<std::int64_t> focusedItemID() const override
    {
        return m_focus < 0 ? std::nullopt : std::optional<std::int64_t>(m_focus + 1);
    }
    Branwick::MagnifierModel& magnifier() override { return m_magnifier; }
    bool viewerShowsPixelInspector() const override { return false; }
    bool viewerShowsHistogram() const override { return false; }
    bool viewerShowsClipping() const override { return false; }
    std::uint64_t thumbnailGeneration() const override { return 0; }
    std::shared_ptr<Branwick::ThumbnailProvider> thumbnails() const override { return nullptr; }
    bool isSourceOffline(std::int64_t) const override { return false; }
    bool hasCompareTargets() const override { return false; }
    bool isLightbox() const override { return false; }
    // Undoes the id numbering of item(), so the item must come from this session: id 2 is
    // m_paths[1].
    std::optional<QString> fileURL(const ViewerItem& item) const override { return m_paths[int(item.id - 1)]; }
    std::optional<QString> rootPath(const ViewerItem&) const override { return std::nullopt; }
    // Offers the next file before the previous one and leaves out whatever lies past either end.
    // For id 1 of 40 files the index is 0, the candidates are 1 and -1, and only index 1 is
    // returned.
    std::vector<ViewerItem> neighbourItems(std::int64_t id) const override
    {
        std::vector<ViewerItem> items;
        if (!prefetches)
            return items;
        const int index = int(id - 1);
        for (int neighbour : { index + 1, index - 1 }) {
            if (neighbour >= 0 && neighbour < m_paths.size())
                items.push_back(item(neighbour));
        }
        return items;
    }
    void leaveMediaView() override { }
    void showMagnifierPalette() override { }
    void hideMagnifierPalette() override { }
    std::unique_ptr<QMimeData> focusedItemDragData() override { return nullptr; }
    // Every direction but right steps back by one. The clamp holds the focus at the first or last
    // file, where the signal is still sent.
    void moveFocus(Branwick::MoveDirection direction, int, bool) override
    {
        focus(std::clamp(m_focus + (direction == Branwick::MoveDirection::right ? 1 : -1), 0, int(m_paths.size()) - 1));
    }

private:
    ViewerItem item(int index) const
    {
        ViewerItem item;
        item.id = index + 1;
        item.name = QFileInfo(m_paths[index]).fileName();
        item.fileStamp = QString::number(index);
        return item;
    }

    QStringList m_paths;
    int m_focus = -1;
    Branwick::MagnifierModel m_magnifier;
};

// Resets the peak resident size that VmHWM reports.
void resetPeak()
{
    // The stream is a temporary, so the value is flushed and the file closed by the end of this
    // statement, before anything later is measured.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

// A camera-like picture: gradients and noise, so that the JPEG costs what a photo costs to decode.
void writeCameraJpeg(const QString& path, int width, int height)
{
    VipsImage* x = nullptr;
    VipsImage* noise = nullptr;
    VipsImage* picture = nullptr;
    // Band 0 of the first image holds each pixel's x coordinate and band 1 its y coordinate; the
    // gradients are made from these.
    if (vips_xyz(&x, width, height, nullptr) != 0
        || vips_gaussnoise(&noise, width, height, "sigma", 40.0, nullptr) != 0)
        throw std::runtime_error("cannot make a picture");
    VipsImage* bands[3] = {};
    VipsImage* first = nullptr;
    VipsImage* second = nullptr;
    vips_extract_band(x, &first, 0, nullptr);
    vips_extract_band(x, &second, 1, nullptr);
    // Scales the coordinate to the 8-bit range: in a 6000 pixel wide picture the last column gives
    // 5999 * 255 / 6000, about 254.96.
    vips_linear1(first, &bands[0], 255.0 / width, 0, nullptr);
    vips_linear1(second, &bands[1], 255.0 / height, 0, nullptr);
    vips_add(bands[0], noise, &bands[2], nullptr);
    VipsImage* joined = nullptr;
    vips_bandjoin(bands, &joined, 3, nullptr);
    // Gradient plus noise can exceed 255 in the third band; the cast clips such values instead of
    // wrapping them round.
    vips_cast_uchar(joined, &picture, nullptr);
    // libvips works lazily, so the pixels are computed during this save. The result is kept rather
    // than tested at once, so that the images are released before a failure is thrown.
    const int rc = vips_jpegsave(picture, path.toLocal8Bit().constData(), "Q", 90, nullptr);
    for (VipsImage* image : { x, noise, first, second, bands[0], bands[1], bands[2], joined, picture })
        g_object_unref(image);
    if (rc != 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// libvips alone: the file decoded to the viewer's size limit, into memory, on this thread.
std::pair<int, int> vipsViewerDecode(const QString& path)
{
    VipsImage* image = nullptr;
    // Width and height limits together form a box that the picture is fitted into with its
    // proportions kept. The down-only option leaves a picture that is already smaller at its own
    // size.
    if (vips_thumbnail(path.toLocal8Bit().constData(), &image, Branwick::ViewerImageLoader::maxPixelSize, "height",
            Branwick::ViewerImageLoader::maxPixelSize, "size", VIPS_SIZE_DOWN, nullptr)
        != 0)
        throw std::runtime_error("libvips cannot decode " + path.toStdString());
    std::size_t length = 0;
    // Forces the whole picture to be computed. Without it the lazy pipeline would leave most of
    // the decoding undone and the baseline would be far too short.
    void* pixels = vips_image_write_to_memory(image, &length);
    const std::pair size { vips_image_get_width(image), vips_image_get_height(image) };
    g_free(pixels);
    g_object_unref(image);
    return size;
}

QStringList steppingFiles(const QDir& folder, int count)
{
    QStringList paths;
    for (int index = 0; index < count; ++index) {
        const QString path = folder.filePath(QStringLiteral("step-%1.jpg").arg(index, 2, 10, QLatin1Char('0')));
        // Only the file's presence is checked, so a file from an earlier run is used as it is.
        // After changing the dimensions below, empty the folder to get new pictures.
        if (!QFile::exists(path))
            writeCameraJpeg(path, 6000, 4000);
        paths << path;
    }
    return paths;
}

void warmPageCache(const QStringList& paths)
{
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString());
        // The bytes are dropped; reading them is enough to bring them into the page cache.
        file.readAll();
    }
}

// Runs the three measurements in order and prints as it goes. Missed goals only change the last
// printed line, while a file or decoding failure throws.
int runViewer(const QString& folderPath, int rounds, int argc, char** argv)
{
    // Has to come before the QApplication, whose constructor loads the platform plugin.
    chooseDisplayPlatform(); // each benchmark prints the platform it got
    QApplication application(argc, argv);
    application.setStyle(new BranwickUI::AppStyle);
    std::printf("platform: %s\n", qPrintable(QApplication::platformName()));

    QDir folder(folderPath);
    folder.mkpath(QStringLiteral("."));
    const QString file24 = folder.filePath(QStringLiteral("photo-24mp.jpg"));
    const QString file50 = folder.filePath(QStringLiteral("photo-50mp.jpg"));
    const int stepFiles = 40;
    if (!QFile::exists(file24))
        writeCameraJpeg(file24, 6000, 4000);
    // 8660 x 5773 is 49,994,180 pixels, just under 50 million.
    if (!QFile::exists(file50))
        writeCameraJpeg(file50, 8660, 5773);
    const QStringList stepping = steppingFiles(folder, stepFiles);
    // Everything from the page cache, for both sides.
    warmPageCache(QStringList { file24, file50 } + stepping);

    Branwick::ViewerImageLoader& loader = Branwick::ViewerImageLoader::shared();
    // Declared before the settings so that it is destroyed after them: QSettings may still write
    // its file on destruction.
    QTemporaryDir preferencesDir;
    QSettings settings(preferencesDir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);

    // --- Focus change to first painted frame, cold and warm ---
    const QString small = folder.filePath(QStringLiteral("small.jpg"));
    // A resting picture to step away from. Its width of 640 also lets the waits below tell it from
    // the large one.
    if (!QFile::exists(small))
        writeCameraJpeg(small, 640, 480);
    std::printf("\n%-14s %11s %11s %11s %11s %9s %6s %9s\n", "file", "libvips ms", "loader ms", "arrival ms", "cold ms",
        "ratio", "goal", "warm ms");
    bool met = true;
    for (const QString& path : { file24, file50 }) {
        FileListSession session({ small, path });
        session.prefetches = false; // cold means nothing cached and nothing prefetched
        BranwickUI::ViewerPane pane(session, &settings, QString(), nullptr);
        pane.resize(1400, 900);
        pane.show();
        session.focus(0);
        // Turns the event loop, asleep between events, until the pane holds a picture of the given
        // width, then paints it at once. repaint() is synchronous where update() would only queue
        // the painting, so a time taken afterwards includes it.
        auto paintedShowing = [&](int width) {
            while (!(pane.content() == BranwickUI::ViewerPane::Content::image && pane.shownImage()
                && pane.shownImage()->width() == width))
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            pane.imageView()->viewport()->repaint();
        };
        // The width tells the waits which picture has arrived; the height is compared once per
        // round.
        const std::pair<int, int> expected = vipsViewerDecode(path);
        paintedShowing(640);
        std::vector<double> baseline;
        std::vector<double> decodeAlone;
        std::vector<double> arrival;
        std::vector<double> cold;
        std::vector<double> warm;
        for (int round = 0; round < rounds; ++round) {
            // Frees handed to the pool finish first: an unmapping elsewhere slows any page fault here.
            QThreadPool::globalInstance()->waitForDone();
            workPool().waitForDone();
            auto begin = Clock::now();
            vipsViewerDecode(path);
            baseline.push_back(millisecondsSince(begin));
            QThreadPool::globalInstance()->waitForDone();
            workPool().waitForDone();
            // The loader's own decode without pane or event loop, which shows how much of the cold
            // time is decoding.
            begin = Clock::now();
            Branwick::ViewerImageLoader::decode(path, 0);
            decodeAlone.push_back(millisecondsSince(begin));

            // Without clearing the cache, every round after the first would find the large picture
            // already decoded. The small one is then shown again, so that the timed step is a real
            // change of picture, and the pools are drained before the clock starts.
            loader.clearCache();
            Branwick::releaseFreeMemory();
            session.focus(0);
            paintedShowing(640);
            QThreadPool::globalInstance()->waitForDone();
            workPool().waitForDone();
            begin = Clock::now();
            session.focus(1);
            // The same wait as in paintedShowing() but without the paint, so that arrival can be
            // timed apart. The call after it finds the condition met and only paints, which makes
            // the cold time the arrival time plus the paint.
            while (!(pane.content() == BranwickUI::ViewerPane::Content::image && pane.shownImage()
                && pane.shownImage()->width() == expected.first))
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            arrival.push_back(millisecondsSince(begin));
            paintedShowing(expected.first);
            cold.push_back(millisecondsSince(begin));
            if (pane.shownImage()->height() != expected.second)
                throw std::runtime_error("the viewer and libvips decoded different sizes");

            // The cache is left alone this time, so the large picture is still there from the cold
            // step.
            session.focus(0);
            paintedShowing(640);
            begin = Clock::now();
            session.focus(1);
            paintedShowing(expected.first);
            warm.push_back(millisecondsSince(begin));
        }
        // Medians keep a single disturbed round from deciding the result. A cold median of 120 ms
        // against a baseline of 100 ms gives 1.2, which still passes.
        const double ratio = median(cold) / median(baseline);
        met = met && ratio <= 1.2 && median(warm) < 16;
        std::printf("%-14s %11.1f %11.1f %11.1f %11.1f %9.2f %6s %9.2f\n", qPrintable(QFileInfo(path).fileName()),
            median(baseline), median(decodeAlone), median(arrival), median(cold), ratio, "<=1.2", median(warm));
        std::printf("%-14s %d x %d\n", "", expected.first, expected.second);
    }

    // --- Histogram and clipping of an analysis buffer ---
    {
        const Branwick::ViewerImageRef image = loader.loadNow(file24, 0);
        const std::optional<Branwick::ImageAnalysis::Buffer> buffer = Branwick::ImageAnalysis::makeBuffer(*image);
        if (!buffer)
            throw std::runtime_error("no analysis buffer");
        std::vector<double> times;
        // A fixed 20 rounds, whatever number was asked for on the command line.
        for (int round = 0; round < 20; ++round) {
            const auto begin = Clock::now();
            const auto histogram = Branwick::ImageAnalysis::makeHistogram(*buffer);
            const auto mask = Branwick::ImageAnalysis::makeClippingMask(*buffer, 250, 5);
            times.push_back(millisecondsSince(begin));
            if (histogram.isEmpty())
                throw std::runtime_error("empty histogram");
        }
        met = met && median(times) < 16;
        std::printf("\nhistogram + clipping of %lld x %lld: %.2f ms (goal < 16 ms)\n", (long long)buffer->width,
            (long long)buffer->height, median(times));
    }

    // --- Stepping through 40 large images at 30 steps a second ---
    {
        // Pictures held from the earlier measurements would raise the starting memory and hide
        // part of what stepping adds.
        loader.clearCache();
        Branwick::releaseFreeMemory();
        FileListSession session(stepping);
        BranwickUI::ViewerPane pane(session, &settings, QString(), nullptr);
        pane.resize(1400, 900);
        pane.show();
        // Lets the new pane handle its first events before the starting memory is read.
        QCoreApplication::processEvents();
        const double before = double(procStatusKiB("VmRSS")) / 1024;
        // Follows the reading above so that the peak read at the end belongs to the stepping and
        // not to the larger decodes before it.
        resetPeak();
        StallWatch stalls;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { stalls.tick(); });
        // Wakes the loop every millisecond, so that idle waiting for events does not look like a
        // stall.
        ticker.start(1);
        int steps = 0;
        QTimer stepper;
        // Moves on by the clock without waiting for a picture, so the focus can leave a file
        // before it is decoded. The last call focuses index 39, raises the count to 40 and stops
        // the timer.
        QObject::connect(&stepper, &QTimer::timeout, [&] {
            session.focus(steps);
            if (++steps == stepFiles)
                stepper.stop();
        });
        const auto begin = Clock::now();
        // 33 ms apart is about 30 steps a second, so 40 steps take at least some 1.3 seconds.
        stepper.start(33);
        while (steps < stepFiles
            || !(pane.content() == BranwickUI::ViewerPane::Content::image && session.focusIndex() == stepFiles - 1)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            stalls.tick();
        }
        pane.imageView()->viewport()->repaint();
        const double total = millisecondsSince(begin);
        const double peak = double(procStatusKiB("VmHWM")) / 1024;
        const double added = peak - before;
        // The cost limit is turned from bytes into MiB before the allowance is added: a limit of
        // 512 MiB would allow 712.
        const double allowed = double(Branwick::ViewerImageLoader::defaultCostLimit) / (1024 * 1024) + 200;
        met = met && added <= allowed && stalls.longest() < 16;
        std::printf("\nstepping %d files at 30/s: %.0f ms to the last image; decodes %d, dropped before starting "
                    "%d, at most %d at once\n",
            stepFiles, total, loader.decodeCount(), loader.droppedCount(), loader.peakDecodesInFlight());
        std::printf("peak memory added: %.0f MiB (goal <= %.0f MiB: the cache and 200 MB)\n", added, allowed);
        std::printf("longest main-thread stall: %.1f ms (goal < 16 ms)\n", stalls.longest());
    }
    std::printf("\n%s\n", met ? "all goals met" : "some goals missed");
    return 0;
}

} // namespace Trovella::Bench
