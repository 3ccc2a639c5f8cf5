// The slideshow's time from a slide's due moment to its first painted frame (see slideshow_bench.h).

#include "slideshow_bench.h"

#include "bench_support.h"
#include "scroll_frames.h"
#include "viewer_bench.h"

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowModel.h"
#include "BranwickUI/AppStyle.h"
#include "BranwickUI/SlideshowPlayers.h"
#include "BranwickUI/SlideshowRootView.h"
#include "BranwickUI/VideoFramePicture.h"

#include "MediaFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QPainter>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace Trovella::Bench {

namespace {

// The process clock, noting when the timer that fires was due: the advance's due moment.
class DueClock : public Branwick::SlideshowClock {
public:
    double now() const override { return system().now(); }
    // Passes the work to the system clock but wraps the callback to record when it was due. The
    // wrapper captures this object, so the clock has to outlive the timers set through it.
    Handle schedule(double seconds, std::function<void()> fire) override
    {
        // Worked out when the timer is set, not when it fires, so a timer that fires late has its
        // lateness counted in the latency.
        const Clock::time_point due
            = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        return system().schedule(seconds, [this, due, fire = std::move(fire)] {
            // Set before fire(), because the advance made there can emit changed, and the handler
            // in runSlideshow reads lastDue at that point.
            lastDue = due;
            fire();
        });
    }
    void cancel(Handle handle) override { system().cancel(handle); }
    // Empty until a timer has fired, then the due moment of whichever timer fired last.
    std::optional<Clock::time_point> lastDue;
};

// The stage, telling when a paint showing a slide has ended.
class TimedStage : public BranwickUI::SlideshowRootView {
public:
    using SlideshowRootView::SlideshowRootView;
    // Called after each paint, whatever it showed; the receiver decides which paints count.
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first, so that a time read in the callback includes the whole
        // paint.
        SlideshowRootView::paintEvent(event);
        if (painted)
            painted();
    }
};

// The stage, timing each paint in this thread's processor time.
class ProcessorTimedStage : public BranwickUI::SlideshowRootView {
public:
    using SlideshowRootView::SlideshowRootView;
    std::function<void(double milliseconds)> painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const double start = threadMilliseconds();
        SlideshowRootView::paintEvent(event);
        // The difference is taken before the callback is entered, so the callback's own work stays
        // out of the paint's figure.
        if (painted)
            painted(threadMilliseconds() - start);
    }
};

// The mean difference per channel of two pictures of one size; -1 when their sizes differ.
double meanChannelDifference(const QImage& a, const QImage& b)
{
    // Two null pictures have equal sizes, so the null check is needed to give -1 for them too
    // instead of dividing by zero below.
    if (a.size() != b.size() || a.isNull())
        return -1;
    // Both pictures are brought to 32 bits per pixel, which is what makes reading their lines as
    // QRgb below valid whatever format they came in.
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            total += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x]))
                + std::abs(qBlue(p[x]) - qBlue(q[x]));
    }
    // Averages over pixels and the three colour channels: if every pixel differs by 6 in red and 3
    // in green, the result is 9 / 3 = 3.
    return total / (3.0 * first.width() * first.height());
}

} // namespace

int runSlideshowVideo(const QString& folderPath, int argc, char** argv)
{
    // Comes before the QApplication, which picks its platform plugin while it is constructed.
    chooseDisplayPlatform();
    QApplication application(argc, argv);
    application.setStyle(new BranwickUI::AppStyle);
    BranwickUI::registerSlideshowPlayers();
    std::printf("platform: %s\n", qPrintable(QApplication::platformName()));

    QDir folder(folderPath);
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(QStringLiteral("clip-1080p30.mp4"));
    constexpr double clipSeconds = 8;
    // The clip is kept between runs and written only when no file of that name exists.
    if (!QFile::exists(path))
        MediaFixtures::writeVideo(path, "mp4", 1920, 1080, clipSeconds, clipSeconds / 2, std::nullopt, 30);
    warmPageCache({ path });

    Branwick::SlideshowModel::Settings settings;
    settings.duration = 60;
    settings.transition = Branwick::SlideshowTransitionSetting::none;
    settings.volume = 0;
    // Without looping the single slide can end the show, and onFinished below then leaves the
    // event loop.
    settings.loops = false;
    Branwick::SlideshowModel model({ { 1, path, 0, Branwick::MediaKind::video } }, 0, settings);
    ProcessorTimedStage stage(model, [] {});
    stage.resize(1920, 1080);
    stage.show();

    // The same frame as the stage last painted, through toImage() and drawn scaled on a canvas of
    // the stage's size: what painting it took before frames were converted here.
    QImage canvas(stage.size(), QImage::Format_RGB32);
    BranwickUI::VideoFrameConverter converter;
    std::vector<double> paints;
    std::vector<double> baseline;
    std::optional<double> difference;
    std::optional<double> firstFrameProcessor;
    // Runs after each stage paint. Each paint that had a valid frame adds one value to paints and
    // one to baseline, so the two lists stay the same length and describe the same frames.
    stage.painted = [&](double milliseconds) {
        const auto& current = model.current();
        auto* player
            = current && current->playback ? qobject_cast<QMediaPlayer*>(current->playback->player()) : nullptr;
        const QVideoFrame frame = player && player->videoSink() ? player->videoSink()->videoFrame() : QVideoFrame();
        // Paints made before the player has delivered a frame are left out of both lists.
        if (!frame.isValid())
            return;
        // The span starts after the first frame's paint and before its toImage(), so loading the
        // clip is left out while every value in baseline falls inside the span and can be
        // subtracted from it later.
        if (!firstFrameProcessor)
            firstFrameProcessor = threadMilliseconds();
        paints.push_back(milliseconds);
        const double start = threadMilliseconds();
        const QImage image = frame.toImage();
        {
            // The inner block destroys the painter, and so ends the drawing, before the processor
            // time is read.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(BranwickUI::SlideshowRootView::fittedRect(image.size(), canvas.size()), image);
        }
        baseline.push_back(threadMilliseconds() - start);
        // Compared once, on the tenth frame, after both of that frame's times are recorded. With
        // fewer than ten frames difference stays empty and the run reports no figures.
        if (!difference && paints.size() == 10)
            difference = meanChannelDifference(converter.picture(frame).image, image);
    };
    model.onFinished = [] { QCoreApplication::quit(); };
    model.start();
    // A fallback in case the show never finishes: (8 + 10) * 1000 gives 18000 ms.
    QTimer::singleShot(int((clipSeconds + 10) * 1000), [] { QCoreApplication::quit(); });
    QApplication::exec();
    // Read before the model is stopped, so that tearing down playback is not charged to the
    // frames.
    const double mainThread = firstFrameProcessor ? threadMilliseconds() - *firstFrameProcessor : 0;
    // Every toImage() above ran on this thread too: take it out of the show's own share.
    double baselineTotal = 0;
    for (const double value : baseline)
        baselineTotal += value;
    model.stop();

    // Times are comparable only if both ways give nearly the same picture. Three cases are
    // refused: no comparison was made, the sizes differed (-1), or the mean is above 3. The first
    // two both print as -1.00.
    if (!difference || *difference < 0 || *difference > 3) {
        std::printf("the stage's picture of a frame and toImage()'s differ (mean %.2f per channel): no figures\n",
            difference.value_or(-1));
        return 1;
    }
    const std::size_t frames = paints.size();
    // For example, 2400 ms on the main thread with 1200 ms of baseline over 240 frames gives 5 ms
    // per frame.
    const double perFrame = frames ? (mainThread - baselineTotal) / double(frames) : 0;
    std::printf("\n%zu paints showed a frame (the clip has %d); the two pictures of a frame differ by %.2f per "
                "channel on average\n",
        frames, int(clipSeconds * 30), *difference);
    std::printf("%-34s %9s %9s\n", "main-thread processor ms per frame", "p50", "p95");
    std::printf(
        "%-34s %9.2f %9.2f\n", "stage paint (swscale, then draw)", percentile(paints, 0.5), percentile(paints, 0.95));
    std::printf(
        "%-34s %9.2f %9.2f\n", "toImage() and a scaled draw", percentile(baseline, 0.5), percentile(baseline, 0.95));
    // Above 1 the stage's paint is the cheaper one: 2 ms against 5 ms prints 2.5 x.
    std::printf("ratio at p50: %.1f x\n",
        percentile(paints, 0.5) > 0 ? percentile(baseline, 0.5) / percentile(paints, 0.5) : 0.0);
    // Milliseconds per frame times 30 is milliseconds per second, and dividing by 10 makes that a
    // percentage: 5 ms gives 150 ms per second, or 15%.
    std::printf("main thread over the clip: %.2f ms per frame shown, %.0f%% of one core at 30 fps (budget 33.3 ms)\n",
        perFrame, perFrame * 30 / 10);
    return frames > 0 ? 0 : 1;
}

int runSlideshow(const QString& folderPath, int slides, int argc, char** argv)
{
    chooseDisplayPlatform();
    QApplication application(argc, argv);
    application.setStyle(new BranwickUI::AppStyle);
    std::printf("platform: %s\n", qPrintable(QApplication::platformName()));

    QDir folder(folderPath);
    folder.mkpath(QStringLiteral("."));
    const QStringList paths = steppingFiles(folder, 12);
    std::vector<Branwick::SlideshowModel::Entry> entries;
    // Ids run from 1 in the order of the paths, so an entry's position in the list is its id minus
    // 1.
    for (const QString& path : paths)
        entries.push_back({ std::int64_t(entries.size() + 1), path, 0, Branwick::MediaKind::image });
    warmPageCache(paths);

    std::printf("\n%-12s %7s %9s %9s %9s %12s %6s\n", "transition", "slides", "p50 ms", "p95 ms", "max ms",
        "longest turn", "goal");
    // Starts true and can only be cleared: one transition that misses the goal fails the whole
    // run.
    bool met = true;
    for (const auto& [name, setting] : { std::pair { "none", Branwick::SlideshowTransitionSetting::none },
             std::pair { "crossfade", Branwick::SlideshowTransitionSetting::crossfade } }) {
        // Each transition gets a fresh clock, model and stage. The order matters: the stage is
        // destroyed before the model it refers to, and the model before its clock.
        DueClock clock;
        Branwick::SlideshowModel::Settings settings;
        settings.duration = 1;
        settings.transition = setting;
        settings.volume = 0;
        Branwick::SlideshowModel model(entries, 0, settings, nullptr, clock);
        model.decodePixelSize = 1920;
        TimedStage stage(model, [] {});
        stage.resize(1920, 1080);
        stage.show();

        // An advance is measured from its due moment to the end of the first paint after the new
        // slide is on stage (for a crossfade: its first frame).
        std::vector<double> latencies;
        std::optional<Clock::time_point> due;
        // Starting from the model's own index keeps the first slide from counting as an advance.
        int shownIndex = model.index();
        bool waitingForPaint = false;
        // Arms the measurement once the index has moved and the current slide is that index's
        // entry with its image loaded. A change signalled before the image is there leaves
        // shownIndex alone, so a later signal can still arm it.
        QObject::connect(&model, &Branwick::SlideshowModel::changed, [&] {
            if (model.index() != shownIndex && model.current()
                && model.current()->entry == entries[std::size_t(model.index())] && model.current()->image) {
                shownIndex = model.index();
                due = clock.lastDue;
                // Paints are awaited only when a due moment is known, which is why the paint
                // callback can dereference due.
                waitingForPaint = due.has_value();
            }
        });
        // Takes the first paint after arming and ignores the rest, such as the later frames of a
        // crossfade.
        stage.painted = [&] {
            if (!waitingForPaint)
                return;
            waitingForPaint = false;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *due).count());
            if (int(latencies.size()) >= slides)
                QCoreApplication::quit();
        };
        StallWatch stalls;
        // Ticks every millisecond on the event loop, so a turn that keeps the loop busy shows up
        // as a late tick.
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { stalls.tick(); });
        model.start();
        // The first slide loads cold; the turns are watched from the first advance on.
        QTimer::singleShot(900, [&] { ticker.start(); });
        QTimer::singleShot((slides + 5) * 2000, [] { QCoreApplication::quit(); });
        QApplication::exec();
        ticker.stop();
        model.stop();
        const double p95 = percentile(latencies, 0.95);
        // A run that ended with fewer slides than asked for misses the goal even if its p95 is
        // good. 16.7 ms is one frame at 60 Hz, 1000 / 60.
        met = met && p95 <= 16.7 && int(latencies.size()) >= slides;
        std::printf("%-12s %7zu %9.1f %9.1f %9.1f %9.1f ms %6s\n", name, latencies.size(), percentile(latencies, 0.5),
            p95, latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), stalls.longest(),
            "16.7");
    }
    std::printf("\ngoal (due moment to first painted frame within one frame at p95): %s\n", met ? "met" : "not met");
    // The verdict is only printed; the exit status is 0 either way.
    return 0;
}

} // namespace Trovella::Bench
