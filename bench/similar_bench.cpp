/*
 * Measures three parts of a similarity scan: how well image prints tell copies from unrelated
 * pictures, how an indexed comparison of many prints does against an exact one, and how fast files
 * are hashed next to sha256sum. One command function reads the arguments and calls one of three
 * runs, which pass nothing to each other. The prints run can first build its own set of altered
 * pictures, and it learns from the file names alone which of them belong together. Results go to
 * standard output, errors and listed pairs to standard error.
 */
#include "similar_bench.h"

#include "app/model/CatalogueStore.h"
#include "app/scan/FeaturePrintEngine.h"
#include "app/scan/SimilarityScanner.h"

#include "app/scan/DuplicateHasher.h"
#include "app/scan/PrintComparison.h"
#include "bench_support.h"

#include "Branwick/Vips.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace Trovella::Bench {

namespace {

using Branwick::VipsRef;

struct Picture {
    QString family; // pictures of one family are versions of one design (light and dark, other sizes)
    QString path;
};

// The pictures of the Debian wallpaper packages, where installed: each of gnome-backgrounds' files,
// and per desktop-base theme its wallpaper, login background, boot menu pictures and login preview.
std::vector<Picture> debianPictures()
{
    std::vector<Picture> pictures;
    QSet<QString> seen;
    // Keeps a picture once by its content, under the family that reached it first, so the same
    // drawing shipped by two themes does not count as two unrelated pictures at distance zero. A
    // file that gives no hash is left out.
    const auto add = [&](const QString& family, const QString& path) {
        const std::optional<QString> hash = DuplicateHasher::contentHash(path);
        if (hash && !seen.contains(*hash)) {
            seen.insert(*hash);
            pictures.push_back({ family, path });
        }
    };
    const QDir gnome(QStringLiteral("/usr/share/backgrounds/gnome"));
    for (const QFileInfo& file : gnome.entryInfoList(
             { QStringLiteral("*.webp"), QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.svg") },
             QDir::Files, QDir::Name)) {
        // The light and dark files of one design share a family: both "waves-l.webp" and
        // "waves-d.webp" become "gnome-waves".
        QString family = file.completeBaseName();
        if (family.endsWith(QStringLiteral("-l")) || family.endsWith(QStringLiteral("-d")))
            family.chop(2);
        add(QStringLiteral("gnome-") + family, file.absoluteFilePath());
    }
    const QDir base(QStringLiteral("/usr/share/desktop-base"));
    // Links are left out, so that a theme is not gathered a second time under the name of a link
    // to it.
    for (const QFileInfo& theme :
        base.entryInfoList({ QStringLiteral("*-theme") }, QDir::Dirs | QDir::NoSymLinks, QDir::Name)) {
        const QDir dir(theme.absoluteFilePath());
        QString wallpaper = dir.filePath(QStringLiteral("wallpaper/contents/images/1920x1080.svg"));
        // A theme without the 1920x1080 drawing gives its first image by name instead; one without
        // images gives an empty path, which the loop below passes over.
        if (!QFileInfo::exists(wallpaper)) {
            const QFileInfoList any = QDir(dir.filePath(QStringLiteral("wallpaper/contents/images")))
                                          .entryInfoList(QDir::Files, QDir::Name);
            wallpaper = any.isEmpty() ? QString() : any.front().absoluteFilePath();
        }
        // The family is the folder's name up to the first hyphen, so "lines-theme" gives "lines"
        // to each of its pictures. They are counted as versions of one design when the distances
        // are judged.
        for (const QString& path : { wallpaper, dir.filePath(QStringLiteral("login/background.svg")),
                 dir.filePath(QStringLiteral("grub/grub-16x9.png")), dir.filePath(QStringLiteral("grub/grub-4x3.png")),
                 dir.filePath(QStringLiteral("login/sddm-preview.jpg")) }) {
            if (!path.isEmpty() && QFileInfo::exists(path))
                add(theme.fileName().section(QLatin1Char('-'), 0, 0), path);
        }
    }
    return pictures;
}

// The suffix chooses the format, and the quality matters to JPEG alone. A failure empties the
// libvips error buffer, which would otherwise keep growing from one failed file to the next.
bool saved(VipsImage* image, const QString& path, int quality = 90)
{
    const QByteArray name = QFile::encodeName(path);
    const int rc = path.endsWith(QStringLiteral(".png"))
        ? vips_pngsave(image, name.constData(), nullptr)
        : vips_jpegsave(image, name.constData(), "Q", quality, "strip", TRUE, nullptr);
    if (rc != 0)
        vips_error_clear();
    return rc == 0;
}

// The copies a photo collects: every file is "<family>.<n>__<change>.<ext>".
int writeVariants(const Picture& picture, int number, const QDir& into)
{
    VipsRef loaded, base, next;
    // Scales the picture to fit a square of 1600 pixels, drawings included, so the copies start
    // from comparable sizes. A file that cannot be loaded yields no copies and does not stop the
    // run.
    if (vips_thumbnail(QFile::encodeName(picture.path).constData(), loaded.out(), 1600, nullptr) != 0) {
        vips_error_clear();
        return 0;
    }
    // JPEG has no transparency, so it is laid on white here, once. Left to each save, the PNG copy
    // would keep its alpha and differ from the JPEG copies in more than its format.
    if (vips_image_hasalpha(loaded.get())) {
        double white[3] = { 255, 255, 255 };
        VipsArrayDouble* background = vips_array_double_new(white, 3);
        const int rc = vips_flatten(loaded.get(), next.out(), "background", background, nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (rc != 0)
            return 0;
        loaded.swap(next);
    }
    // In memory: the loader reads its file once, and every copy is made from the same pixels.
    if (vips_cast_uchar(loaded.get(), next.out(), nullptr) != 0)
        return 0;
    base = VipsRef(vips_image_copy_memory(next.get()));
    if (!base)
        return 0;
    const int width = vips_image_get_width(base.get()), height = vips_image_get_height(base.get());
    const QString stem = into.filePath(QStringLiteral("%1.%2__").arg(picture.family).arg(number));
    int written = 0;
    // Applies one change to the shared base and saves the result under the stem. A change that
    // fails is just not counted, so the number returned can be lower than the number of copies
    // tried.
    const auto write = [&](const char* change, const std::function<int(VipsImage*, VipsImage**)>& make,
                           const char* ext = "jpg", int quality = 90) {
        VipsRef out;
        if (make(base.get(), out.out()) == 0
            && saved(out.get(), stem + QLatin1String(change) + QLatin1Char('.') + QLatin1String(ext), quality))
            ++written;
        vips_error_clear();
    };
    const auto same = [](VipsImage* in, VipsImage** out) { return vips_copy(in, out, nullptr); };
    write("original", same);
    // A base 1600 pixels wide becomes 640 wide.
    write(
        "resized", [](VipsImage* in, VipsImage** out) { return vips_resize(in, out, 0.4, nullptr); }, "jpg", 85);
    write("recompressed", same, "jpg", 30);
    // Each value becomes 1.2 × value + 15, so 100 turns into 135, and values above 200 are clipped
    // at 255.
    write("brightened",
        [](VipsImage* in, VipsImage** out) { return vips_linear1(in, out, 1.2, 15.0, "uchar", TRUE, nullptr); });
    write("png", same, "png");
    // Takes a twentieth off each side: of a width of 1600, the 1440 pixels from 80 on remain.
    write("cropped", [&](VipsImage* in, VipsImage** out) {
        return vips_crop(in, out, width / 20, height / 20, width - width / 10, height - height / 10, nullptr);
    });
    // Cuts at the left and the top alone, which moves the content within the frame: 1600 × 1000
    // loses 96 columns and 30 rows and leaves 1504 × 970.
    write("shifted", [&](VipsImage* in, VipsImage** out) {
        return vips_crop(
            in, out, width * 6 / 100, height * 3 / 100, width - width * 6 / 100, height - height * 3 / 100, nullptr);
    });
    return written;
}

} // namespace

// Prints the pictures of a folder, compares each pair once and reports how well the threshold
// separates copies from the rest. Without an existing folder it makes the calibration set first:
// in the folder named, which stays and is used as it is by the next run, or else in a temporary
// one that goes when the function returns.
int runPrints(const QString& folder, double threshold)
{
    QTemporaryDir scratch;
    QString from = folder;
    if (from.isEmpty() || !QFileInfo(from).isDir()) {
        if (!Branwick::ensureVipsStarted())
            return 1;
        // The packages' drawings are SVG, which the program itself never loads; here they are trusted.
        vips_operation_block_set("VipsForeignLoadSvg", FALSE);
        const QString into = from.isEmpty() ? scratch.path() : from;
        QDir().mkpath(into);
        const std::vector<Picture> pictures = debianPictures();
        if (pictures.empty()) {
            std::fprintf(stderr, "no calibration pictures: install gnome-backgrounds and desktop-base\n");
            return 1;
        }
        int files = 0;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            files += writeVariants(pictures[i], int(i), QDir(into));
        std::printf("# calibration set: %zu pictures, %d files in %s\n", pictures.size(), files, qUtf8Printable(into));
        from = into;
    }
    struct Printed {
        QString picture;
        QString family;
        QString change;
        QString name;
        FeaturePrintEngine::FeaturePrint print;
    };
    std::vector<Printed> printed;
    int failed = 0;
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files, QDir::Name);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadMilliseconds();
    for (const QFileInfo& file : files) {
        // The name carries the grouping: "gnome-waves.3__cropped.jpg" gives the picture
        // "gnome-waves.3", the family "gnome-waves" and the change "cropped". A file named without
        // "__" is a picture of its own with an empty change, so in a folder of ordinary photos
        // nearly every pair counts as unrelated.
        const QString picture = file.completeBaseName().section(QStringLiteral("__"), 0, 0);
        std::optional<FeaturePrintEngine::FeaturePrint> print = FeaturePrintEngine::fromFile(file.absoluteFilePath());
        if (!print) {
            ++failed;
            continue;
        }
        printed.push_back({ picture, picture.section(QLatin1Char('.'), 0, 0),
            file.completeBaseName().section(QStringLiteral("__"), 1), file.fileName(), std::move(*print) });
    }
    // Averaged over the files tried, with those that gave no print among them. The processor time
    // is that of this thread, so work done on other threads shows in the first figure but not in
    // the second.
    const double perImage = files.isEmpty() ? 0 : double(timer.nsecsElapsed()) / 1e6 / double(files.size());
    const double cpuPerImage = files.isEmpty() ? 0 : (threadMilliseconds() - cpuStart) / double(files.size());
    std::int64_t truePositives = 0, falsePositives = 0, falseNegatives = 0, unrelatedWithinCutoff = 0, unrelated = 0;
    std::int64_t related = 0, relatedWithinThreshold = 0;
    // Starting values for a maximum and a minimum. Without a closer unrelated pair the 2 is
    // printed as it is, with an empty pair name.
    double worstCopy = 0, closestUnrelated = 2;
    QString worstCopyPair, closestUnrelatedPair;
    std::map<QString, double> worstByChange;
    const bool listPairs = std::getenv("TROVELLA_PRINTS_PAIRS") != nullptr;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        for (std::size_t j = i + 1; j < printed.size(); ++j) {
            const double d = FeaturePrintEngine::distance(printed[i].print, printed[j].print);
            const bool same = printed[i].picture == printed[j].picture;
            const QString pair = printed[i].name + QStringLiteral(" ~ ") + printed[j].name;
            // Two copies of one picture should lie within the threshold: a true positive if they
            // do, a false negative if not. Unrelated pairs can only add false positives.
            if (same) {
                (d <= threshold ? truePositives : falseNegatives) += 1;
                if (d > worstCopy)
                    worstCopy = d, worstCopyPair = pair;
                // A pair tells nothing about which of its two copies moved away, so its distance
                // counts for both changes: "cropped" and "png" at 0.2 raise both entries to at
                // least 0.2. A new entry starts at 0.
                for (const QString& change : { printed[i].change, printed[j].change }) {
                    double& worst = worstByChange[change];
                    worst = std::max(worst, d);
                }
                if (listPairs && d > threshold)
                    std::fprintf(stderr, "copy %.4f %s\n", d, qUtf8Printable(pair));
            } else if (printed[i].family == printed[j].family) {
                // Versions of one design: alike by intent, so neither a hit nor a miss.
                ++related;
                if (d <= threshold)
                    ++relatedWithinThreshold;
            } else {
                ++unrelated;
                if (d <= threshold)
                    ++falsePositives;
                if (d <= 0.8)
                    ++unrelatedWithinCutoff;
                if (d < closestUnrelated)
                    closestUnrelated = d, closestUnrelatedPair = pair;
                if (listPairs && d <= 0.8)
                    std::fprintf(stderr, "unrelated %.4f %s\n", d, qUtf8Printable(pair));
            }
        }
    }
    // With 90 true and 10 false positives the precision is 0.9. When no pair was accepted there is
    // nothing to divide by and it is given as 1; recall does the same when there were no copies.
    const double precision
        = truePositives + falsePositives ? double(truePositives) / double(truePositives + falsePositives) : 1;
    const double recall
        = truePositives + falseNegatives ? double(truePositives) / double(truePositives + falseNegatives) : 1;
    std::printf("# images %zu (undecodable %d), %.2f ms per image (%.2f ms of processor time)\n", printed.size(),
        failed, perImage, cpuPerImage);
    std::printf("# threshold %.3f: precision %.4f, recall %.4f (tp %lld, fp %lld, fn %lld)\n", threshold, precision,
        recall, static_cast<long long>(truePositives), static_cast<long long>(falsePositives),
        static_cast<long long>(falseNegatives));
    std::printf("# largest copy distance %.4f (%s)\n", worstCopy, qUtf8Printable(worstCopyPair));
    for (const auto& [change, worst] : worstByChange)
        std::printf("#   largest distance of a pair with a %s copy: %.4f\n", qUtf8Printable(change), worst);
    std::printf("# smallest unrelated distance %.4f (%s)\n", closestUnrelated, qUtf8Printable(closestUnrelatedPair));
    std::printf("# unrelated pairs within 0.8: %lld of %lld\n", static_cast<long long>(unrelatedWithinCutoff),
        static_cast<long long>(unrelated));
    std::printf("# versions of one design within the threshold: %lld of %lld pairs (not counted above)\n",
        static_cast<long long>(relatedWithinThreshold), static_cast<long long>(related));
    return 0;
}

namespace {

// Prints shaped like a catalogue's: families of copies (a base print and members scattered around
// it at various distances) over a few broad kinds of picture, and many pictures alone.
PrintComparison::Matrix syntheticPrints(std::size_t count, std::size_t width, unsigned seed)
{
    // Drawn from a generator seeded by the caller, so runs with the same seed compare the same
    // prints and their times can be set side by side.
    std::mt19937_64 random(seed);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> uniform;
    // Scales a vector to length 1, summing in double so that many small float squares do not lose
    // precision.
    const auto unit = [&](std::vector<float>& v) {
        double sum = 0;
        for (float x : v)
            sum += double(x) * x;
        for (float& x : v)
            x = float(x / std::sqrt(sum));
    };
    std::vector<std::vector<float>> kinds(64, std::vector<float>(width));
    for (auto& kind : kinds) {
        for (float& x : kind)
            x = normal(random);
        unit(kind);
    }
    PrintComparison::Matrix prints { count, width, std::vector<float>(count * width) };
    std::vector<float> base(width), member(width);
    for (std::size_t i = 0; i < count;) {
        // The noise is divided by the root of the width, which gives it a length of about 1
        // whatever the width. Against 0.8 of the kind, two bases of one kind are thus nearer to
        // each other than to those of another kind, yet far from being copies.
        const auto& kind = kinds[random() % kinds.size()];
        for (std::size_t e = 0; e < width; ++e)
            base[e] = 0.8f * kind[e] + normal(random) / std::sqrt(float(width));
        unit(base);
        // About half of the families are a single picture; the others have 2 + (0 to 4), so 2 to 6
        // members. The inner loop advances the row index too, and the last family is cut short
        // when the rows run out.
        const std::size_t family = uniform(random) < 0.5f ? 1 : 2 + random() % 5;
        for (std::size_t m = 0; m < family && i < count; ++m, ++i) {
            // From 0.05, almost the base itself, up to 0.55. As the noise has a length of about 1,
            // this is roughly how far the member lies from the base before it is scaled back to
            // length 1.
            const float spread = 0.05f + 0.5f * uniform(random);
            for (std::size_t e = 0; e < width; ++e)
                member[e] = base[e] + spread * normal(random) / std::sqrt(float(width));
            unit(member);
            std::copy(member.begin(), member.end(), prints.values.begin() + std::ptrdiff_t(i * width));
        }
    }
    return prints;
}

// The kernel's high-water mark of resident memory, which does not fall again when memory is freed.
// After both methods have run, the second figure therefore includes the peak of the first.
double peakMiB()
{
    return double(procStatusKiB("VmHWM")) / 1024.0;
}

int runPairs(std::size_t count, const std::string& how)
{
    const std::size_t width = FeaturePrintEngine::elementCount;
    PrintComparison::Matrix prints = syntheticPrints(count, width, 42);
    // One id per row of the matrix, counted from 1: row 0 has id 1. The edges name their ends by
    // these.
    std::vector<std::int64_t> ids(count);
    for (std::size_t i = 0; i < count; ++i)
        ids[i] = std::int64_t(i) + 1;
    std::printf("# %zu synthetic prints of %zu floats, %d threads, %.0f MiB peak before comparing\n", count, width,
        DuplicateHasher::workerLimit(), peakMiB());
    std::vector<SimilarityScanner::SimilarityEdge> exactEdges;
    // The order matters: the exact edges are the reference for the index's recall, so they have to
    // be there first. With the indexed method alone its time and edges are printed, but no recall.
    for (const std::string method : { "exact", "indexed" }) {
        if (how != "both" && how != method)
            continue;
        const auto start = Clock::now();
        const SimilarityScanner::Comparison comparison = SimilarityScanner::compareMatrix(prints, ids, {}, {}, {},
            method == "exact" ? SimilarityScanner::Method::exact : SimilarityScanner::Method::indexed);
        const double seconds = millisecondsSince(start) / 1000;
        std::printf("# %s: %.2f s, %zu edges%s, peak %.0f MiB\n", method.c_str(), seconds, comparison.edges.size(),
            comparison.truncated ? " (truncated)" : "", peakMiB());
        if (method == "exact") {
            exactEdges = comparison.edges;
            continue;
        }
        if (exactEdges.empty())
            continue;
        // Looked up as (a, b), so a pair counts as found only if both methods name its ends in the
        // same order.
        std::set<std::pair<std::int64_t, std::int64_t>> found;
        for (const auto& edge : comparison.edges)
            found.emplace(edge.a, edge.b);
        // The recall is taken at three distances, as a miss near the cutoff matters less than one
        // among close copies. If 200 exact edges lie within the limit and the index has 198 of
        // them, it is 0.99; with no such edge it is 1.
        for (const double within : { SimilarityScanner::defaultThreshold, 0.5, SimilarityScanner::cutoff }) {
            std::size_t wanted = 0, kept = 0;
            for (const auto& edge : exactEdges) {
                if (edge.distance > within)
                    continue;
                ++wanted;
                kept += found.contains({ edge.a, edge.b });
            }
            std::printf("# index recall within %.2f: %.4f (%zu of %zu)\n", within,
                wanted ? double(kept) / double(wanted) : 1.0, kept, wanted);
        }
    }
    return 0;
}

using Hashes = std::map<QString, QString>; // path → SHA-256 in hex

// Content hashes of the files on as many workers as a scan uses, as the scan makes them.
Hashes hashedHere(const std::vector<QString>& files, int workers)
{
    // One slot per file, made before the threads start. Each index is handed out once by the
    // atomic counter, so no two workers write the same slot and no lock is needed.
    std::vector<std::optional<QString>> hashes(files.size());
    std::atomic<std::size_t> next = 0;
    {
        // The block ends the life of the threads, and a jthread joins when destroyed, so the slots
        // are complete before they are read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < workers; ++t)
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < files.size(); i = next++)
                    hashes[i] = DuplicateHasher::contentHash(files[i]);
            });
    }
    Hashes out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (hashes[i])
            out[files[i]] = *hashes[i];
    }
    return out;
}

// The same files through `sha256sum` in as many processes, each given a share of nearly equal
// bytes (largest files first, each to the lightest share) through its own `xargs`.
Hashes hashedBySha256sum(const std::vector<QString>& files, int workers)
{
    std::vector<std::pair<qint64, QString>> bySize;
    for (const QString& file : files)
        bySize.emplace_back(QFileInfo(file).size(), file);
    // Sizes 8, 5, 4 and 3 on two workers go 8 to the first, 5 and 4 to the second and 3 to the
    // first, for 11 and 9. Placing the large files last could leave one process working long after
    // the others.
    std::sort(bySize.begin(), bySize.end(), std::greater<> {});
    std::vector<QByteArray> shares(static_cast<std::size_t>(workers));
    std::vector<qint64> weights(static_cast<std::size_t>(workers), 0);
    for (const auto& [size, file] : bySize) {
        const std::size_t lightest = std::size_t(std::min_element(weights.begin(), weights.end()) - weights.begin());
        weights[lightest] += size;
        // Ended by a zero byte to match the -0 given to xargs, so names with spaces or line breaks
        // stay whole.
        shares[lightest] += QFile::encodeName(file) + '\0';
    }
    // Lists in files: a process's standard input would only be written while it is waited for.
    std::vector<std::unique_ptr<QTemporaryFile>> lists;
    for (const QByteArray& share : shares) {
        auto& list = lists.emplace_back(std::make_unique<QTemporaryFile>());
        // Flushed because xargs opens the list by its name and would miss what is still in this
        // process's buffer. A list that cannot be written gives an empty result, which the
        // caller's comparison then sees.
        if (!list->open() || list->write(share) != share.size() || !list->flush())
            return {};
    }
    // All are started before the first is waited for, so they run side by side as the threads do.
    // The lists are declared earlier and so outlive the processes; a temporary file is deleted
    // with its object.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const auto& list : lists) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        process->start(QStringLiteral("xargs"),
            { QStringLiteral("-0"), QStringLiteral("-a"), list->fileName(), QStringLiteral("sha256sum") });
    }
    Hashes out;
    for (auto& process : processes) {
        process->waitForFinished(-1);
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            // A line is 64 hex digits, two separating characters and the path from position 66.
            // The empty piece after the last line break is too short and is passed over.
            if (line.size() > 66)
                out[QFile::decodeName(line.mid(66))] = QString::fromLatin1(line.left(64));
        }
    }
    return out;
}

// Content hashes of every file under the folder on as many workers as a scan uses, in turn with
// sha256sum in as many processes; both must give the same hashes.
int runHashing(const QString& folder, int workers, int rounds)
{
    std::vector<QString> files;
    std::int64_t bytes = 0;
    QDirIterator walk(QFileInfo(folder).absoluteFilePath(), QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        files.push_back(walk.next());
        bytes += walk.fileInfo().size();
    }
    const Hashes warm = hashedHere(files, workers); // both sides then read from the page cache
    std::vector<double> here, reference, ratios;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const Hashes ours = hashedHere(files, workers);
        here.push_back(millisecondsSince(start) / 1000);
        start = Clock::now();
        const Hashes theirs = hashedBySha256sum(files, workers);
        reference.push_back(millisecondsSince(start) / 1000);
        // Compares paths as well as hashes, so a file that just one side could read ends the run
        // too. One that neither could read is missing from both and does not.
        if (ours != theirs) {
            std::fprintf(
                stderr, "the hashes differ from sha256sum's: %zu here, %zu there\n", ours.size(), theirs.size());
            return 1;
        }
        // Both sides read the same bytes, so the inverse ratio of the times is the ratio of the
        // throughputs: 2 s there and 1 s here give 2.0. Pairing the two times of one round keeps a
        // slow spell of the machine from weighing on one side.
        ratios.push_back(reference.back() / here.back());
    }
    // Works on a copy, so the rounds keep their order. Of 5 values it takes the third smallest; of
    // 4 also the third, the upper of the middle two.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double mebibytes = double(bytes) / 1048576.0;
    std::printf("# %zu of %zu files hashed, %.1f MiB, %d workers here, %d sha256sum processes, median of %d\n",
        warm.size(), files.size(), mebibytes, workers, workers, rounds);
    std::printf("# here %.4f s (%.0f MiB/s), sha256sum %.4f s (%.0f MiB/s), same hashes\n", median(here),
        mebibytes / median(here), median(reference), mebibytes / median(reference));
    std::printf("# throughput / sha256sum's: %.2f (median of the paired ratios)\n", median(ratios));
    return 0;
}

} // namespace

// The first argument has to be the subcommand's name, as it is read without a check. An unknown
// name, or hashing without a folder, prints the usage and returns 2, apart from the 1 of a run
// that failed.
int runSimilarCommand(const std::vector<std::string>& args)
{
    // Returns the argument after the first match of the name. The search stops one short of the
    // end, so a name given last, without a value, yields the fallback.
    const auto option = [&](const char* name, const std::string& fallback) {
        for (std::size_t i = 1; i + 1 < args.size(); ++i)
            if (args[i] == name)
                return args[i + 1];
        return fallback;
    };
    // A second argument that starts with "--" is an option and not a folder: "prints --threshold
    // 0.2" runs on the calibration set.
    const bool named = args.size() >= 2 && args[1].rfind("--", 0) != 0;
    const QString folder = named ? QString::fromStdString(args[1]) : QString();
    if (args[0] == "prints")
        return runPrints(folder, std::stod(option("--threshold", "0.3")));
    if (args[0] == "pairs")
        return runPairs(std::stoul(option("--prints", "10000")), option("--method", "both"));
    if (args[0] == "hashing" && named)
        return runHashing(folder, std::stoi(option("--workers", std::to_string(DuplicateHasher::workerLimit()))),
            std::stoi(option("--rounds", "5")));
    std::fprintf(stderr,
        "usage: trovella-bench prints [FOLDER] [--threshold T]\n"
        "       trovella-bench pairs [--prints N] [--method exact|indexed|both]\n"
        "       trovella-bench hashing FOLDER [--workers N] [--rounds R]\n");
    return 2;
}

} // namespace Trovella::Bench
