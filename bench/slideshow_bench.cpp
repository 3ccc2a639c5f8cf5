// The slideshow's time from a slide's due moment to its first painted frame (see slideshow_bench.h).

#include "slideshow_bench.h"

#include "bench_support.h"
#include "scroll_frames.h"
#include "viewer_bench.h"

#include "Branwick/SlideshowClock.h"
#include "Branwick/SlideshowModel.h"
#include "BranwickUI/AppStyle.h"
#include "BranwickUI/SlideshowRootView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace Trovella::Bench {

namespace {

// The process clock, noting when the timer that fires was due: the advance's due moment.
class DueClock : public Branwick::SlideshowClock {
public:
    double now() const override { return system().now(); }
    Handle schedule(double seconds, std::function<void()> fire) override
    {
        const Clock::time_point due
            = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        return system().schedule(seconds, [this, due, fire = std::move(fire)] {
            lastDue = due;
            fire();
        });
    }
    void cancel(Handle handle) override { system().cancel(handle); }
    std::optional<Clock::time_point> lastDue;
};

// The stage, telling when a paint showing a slide has ended.
class TimedStage : public BranwickUI::SlideshowRootView {
public:
    using SlideshowRootView::SlideshowRootView;
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        SlideshowRootView::paintEvent(event);
        if (painted)
            painted();
    }
};

} // namespace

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
    for (const QString& path : paths)
        entries.push_back({ std::int64_t(entries.size() + 1), path, 0, Branwick::MediaKind::image });
    warmPageCache(paths);

    std::printf("\n%-12s %7s %9s %9s %9s %12s %6s\n", "transition", "slides", "p50 ms", "p95 ms", "max ms",
        "longest turn", "goal");
    bool met = true;
    for (const auto& [name, setting] : { std::pair { "none", Branwick::SlideshowTransitionSetting::none },
             std::pair { "crossfade", Branwick::SlideshowTransitionSetting::crossfade } }) {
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
        int shownIndex = model.index();
        bool waitingForPaint = false;
        QObject::connect(&model, &Branwick::SlideshowModel::changed, [&] {
            if (model.index() != shownIndex && model.current()
                && model.current()->entry == entries[std::size_t(model.index())] && model.current()->image) {
                shownIndex = model.index();
                due = clock.lastDue;
                waitingForPaint = due.has_value();
            }
        });
        stage.painted = [&] {
            if (!waitingForPaint)
                return;
            waitingForPaint = false;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *due).count());
            if (int(latencies.size()) >= slides)
                QCoreApplication::quit();
        };
        StallWatch stalls;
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
        met = met && p95 <= 16.7 && int(latencies.size()) >= slides;
        std::printf("%-12s %7zu %9.1f %9.1f %9.1f %9.1f ms %6s\n", name, latencies.size(), percentile(latencies, 0.5),
            p95, latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()), stalls.longest(),
            "16.7");
    }
    std::printf("\ngoal (due moment to first painted frame within one frame at p95): %s\n", met ? "met" : "not met");
    return 0;
}

} // namespace Trovella::Bench
