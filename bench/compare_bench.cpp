#include "compare_bench.h"

#include "app/session/BackgroundTask.h"
#include "bench_support.h"
#include "scroll_frames.h"
#include "viewer_bench.h"

#include "BranwickUI/CompareContent.h"
#include "BranwickUI/ComparePane.h"
#include "BranwickUI/ZoomableImageView.h"

#include "Branwick/CompareSession.h"
#include "Branwick/ProcessSettings.h"
#include "Branwick/ViewerImageLoader.h"
#include "BranwickUI/AppStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Trovella::Bench {

namespace {

using Branwick::ViewerItem;
using BranwickUI::CompareContent;
using BranwickUI::ComparePane;

// Four files compared, as a catalogue window's compare part answers it.
class FileCompareSession : public Branwick::CompareSession {
public:
    // Item IDs are the 1-based positions of the paths, so the first file has ID 1, and fileURL
    // takes the 1 off again. There has to be at least one path, because compareFocusedID reads the
    // first target.
    explicit FileCompareSession(QStringList paths)
        : m_paths(std::move(paths))
    {
        for (int index = 0; index < m_paths.size(); ++index)
            m_targets.push_back(index + 1);
    }
    std::vector<Branwick::CompareEntry> compareEntries() const override
    {
        std::vector<Branwick::CompareEntry> entries;
        for (std::size_t slot = 0; slot < m_targets.size(); ++slot) {
            ViewerItem item;
            item.id = m_targets[slot];
            item.name = QFileInfo(m_paths[int(slot)]).fileName();
            // The name serves as the stamp, so a file keeps the same stamp for the whole run.
            item.fileStamp = item.name;
            entries.push_back({ int(slot), item });
        }
        return entries;
    }
    std::optional<std::int64_t> compareFocusedID() const override { return m_targets.front(); }
    const std::set<std::int64_t>& compareRemovedIDs() const override { return m_removed; }
    const std::vector<std::int64_t>& compareTargets() const override { return m_targets; }
    // Focus and stepping do nothing, which keeps the four targets as they were given.
    void focusCompareItem(std::int64_t) override { }
    void stepCompareItem(std::int64_t, int) override { }
    std::uint64_t thumbnailGeneration() const override { return 0; }
    std::shared_ptr<Branwick::ThumbnailProvider> thumbnails() const override { return nullptr; }
    bool isSourceOffline(std::int64_t) const override { return false; }
    std::optional<QString> fileURL(const ViewerItem& item) const override { return m_paths[int(item.id - 1)]; }

private:
    QStringList m_paths;
    std::vector<std::int64_t> m_targets;
    std::set<std::int64_t> m_removed;
};

// Asks for the exact width, so an image of another size counts as not ready yet. It also checks
// for the image view that repaintPanes uses without a test of its own.
bool fittedAndLoaded(const CompareContent& content, int width)
{
    const std::vector<ComparePane*> panes = content.panes();
    return std::all_of(panes.begin(), panes.end(), [&](ComparePane* pane) {
        return !pane->isLoading() && pane->image() && pane->image()->width() == width && pane->imageView();
    });
}

// Paints at once instead of queueing, so a time taken after it includes drawing. Call it only when
// each pane has its image view, as after fittedAndLoaded.
void repaintPanes(const CompareContent& content)
{
    for (ComparePane* pane : content.panes())
        pane->imageView()->viewport()->repaint();
}

// Shows the content at the compare window's size and returns once four fitted panes are painted.
void showFitted(CompareContent& content, int width)
{
    content.resize(1180, 780);
    content.show();
    // Sleeps until an event arrives and then looks again, so no processor time is taken from the
    // decoders. The width has to be the one the panes really load at this window size, since
    // nothing else ends the loop.
    while (!fittedAndLoaded(content, width))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    repaintPanes(content);
}

} // namespace

// Needs at least one round for the medians and at least two events: event 0 zooms and event 1
// pans, and the largest value of each kind is read at the end.
int runCompare(const QString& folderPath, int rounds, int events, int argc, char** argv)
{
    chooseDisplayPlatform(); // each benchmark prints the platform it got
    QApplication application(argc, argv);
    application.setStyle(new BranwickUI::AppStyle);
    std::printf("platform: %s\n", qPrintable(QApplication::platformName()));

    QDir folder(folderPath);
    folder.mkpath(QStringLiteral("."));
    QStringList files;
    for (int index = 1; index <= 4; ++index) {
        const QString path = folder.filePath(QStringLiteral("compare-%1.jpg").arg(index));
        if (!QFile::exists(path))
            writeCameraJpeg(path, 6000, 4000);
        files << path;
    }
    // Everything from the page cache, for both sides.
    warmPageCache(files);
    // Preferences go to a temporary file, so the run neither reads nor changes the user's own.
    QTemporaryDir preferencesDir;
    QSettings settings(preferencesDir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    Branwick::ViewerImageLoader& loader = Branwick::ViewerImageLoader::shared();
    FileCompareSession session(files);
    bool met = true;

    // --- Opening on four files: to four fitted panes painted ---
    const std::pair<int, int> expected = vipsViewerDecode(files.front());
    std::vector<double> baseline;
    std::vector<double> opening;
    for (int round = 0; round < rounds; ++round) {
        // Work left over from the previous round's panes would compete with the decoders, so both
        // pools have to be idle before the clock starts.
        QThreadPool::globalInstance()->waitForDone();
        workPool().waitForDone();
        auto begin = Clock::now();
        // Sized beforehand so that each thread writes its own element and needs no lock.
        std::vector<std::pair<int, int>> sizes(4);
        {
            std::vector<std::thread> decoders;
            // The index is captured by value, since the loop changes it while the threads run.
            for (int index = 0; index < 4; ++index)
                decoders.emplace_back([&, index] { sizes[std::size_t(index)] = vipsViewerDecode(files[index]); });
            for (std::thread& decoder : decoders)
                decoder.join();
        }
        baseline.push_back(millisecondsSince(begin));

        // Without this, later rounds would find their images in the loader's cache and time no
        // decoding.
        loader.clearCache();
        Branwick::releaseFreeMemory();
        QThreadPool::globalInstance()->waitForDone();
        workPool().waitForDone();
        begin = Clock::now();
        // Built after the clock starts, so making the panes counts as part of opening.
        CompareContent content(session, &settings, {});
        showFitted(content, expected.first);
        opening.push_back(millisecondsSince(begin));
        for (ComparePane* pane : content.panes()) {
            // showFitted has already waited for the width, so the height and the fitted
            // magnification are what is left to check. This happens after the time is taken.
            if (pane->image()->height() != expected.second
                || std::abs(pane->zoomController().magnification() - pane->zoomController().fitMagnification()) > 1e-9)
                throw std::runtime_error("the panes are not the fitted images libvips decodes");
        }
        for (const auto& size : sizes) {
            if (size != expected)
                throw std::runtime_error("libvips decoded different sizes");
        }
    }
    const double ratio = median(opening) / median(baseline);
    // 230 ms against a baseline of 200 ms gives 1.15 and meets the goal. One miss keeps met false
    // to the end.
    met = met && ratio <= 1.2;
    std::printf("\nopening on four %d x %d JPEGs (median of %d)\n", expected.first, expected.second, rounds);
    std::printf("  four libvips decodes in parallel: %8.1f ms\n", median(baseline));
    std::printf("  four fitted panes painted:        %8.1f ms   ratio %.2f (goal <= 1.2)\n", median(opening), ratio);

    // --- Zooms and pans under Scroll Lock: one pane's change painted in all four ---
    {
        CompareContent content(session, &settings, {});
        showFitted(content, expected.first);
        content.setScrollLocked(true);
        const std::vector<ComparePane*> panes = content.panes();
        ComparePane* leader = panes.front();
        BranwickUI::ZoomableImageView* view = leader->imageView();
        std::vector<double> zooms;
        std::vector<double> pans;
        for (int event = 0; event < events; ++event) {
            const bool zoom = event % 2 == 0;
            const auto begin = Clock::now();
            // Events 0, 2 and 4 give 0.5, 1.61 and 1.22. The values start again after 50 zooms,
            // but two zooms in a row always differ, so each one changes the picture.
            if (zoom) {
                // Between 50 % and 200 % of actual pixels, a new value each time.
                leader->zoomController().setMagnification(0.5 + 1.5 * double((event * 37) % 100) / 100.0);
            } else {
                // Pans go two to the right, then two down: events 1 and 3 press Right, 5 and 7
                // press Down, and 9 is Right again.
                QKeyEvent press(QEvent::KeyPress, (event / 2) % 4 < 2 ? Qt::Key_Right : Qt::Key_Down, Qt::AltModifier);
                QCoreApplication::sendEvent(view, &press);
            }
            repaintPanes(content);
            (zoom ? zooms : pans).push_back(millisecondsSince(begin));
            // Compared before any events are processed: a pane that followed only through a queued
            // event would still show the old magnification and fail here.
            const double leaderZoom = leader->zoomController().magnification();
            for (ComparePane* pane : panes) {
                if (std::abs(pane->zoomController().magnification() - leaderZoom) > 1e-9)
                    throw std::runtime_error("a pane did not follow in the same turn");
            }
            // Handles what the event left queued outside the measured time, so that it does not
            // burden the next one.
            QCoreApplication::processEvents();
        }
        // The goal is judged on zooms and pans together, as a percentile of the joined list and
        // not a mean of the two. Of 200 values it takes the one at index 190 in sorted order.
        std::vector<double> all = zooms;
        all.insert(all.end(), pans.begin(), pans.end());
        const double p95 = percentile(all, 0.95);
        met = met && p95 < 16;
        std::printf("\nscroll lock on, %d events on one of four panes, to all four repainted\n", events);
        std::printf("  zoom: median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", median(zooms), percentile(zooms, 0.95),
            *std::max_element(zooms.begin(), zooms.end()));
        std::printf("  pan:  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", median(pans), percentile(pans, 0.95),
            *std::max_element(pans.begin(), pans.end()));
        std::printf("  all:  p95 %.2f ms (goal < 16 ms)\n", p95);
    }
    // The verdict is only text: the function returns 0 either way.
    std::printf("\n%s\n", met ? "all goals met" : "some goals missed");
    return 0;
}

} // namespace Trovella::Bench
