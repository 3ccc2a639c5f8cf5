// Timed driver of the import pipeline against a reference thumbnailer.
//
//   trovella-bench import FOLDER CATALOGUE_DIR [--tier PX] [--as-files] [--no-media]
//       Imports FOLDER into the catalogue in CATALOGUE_DIR (created when new; --tier sets the
//       thumbnail size of a new one) and prints the time, the rate, when the total was announced and
//       the peak resident memory, also above what the process had before. --as-files offers the
//       folder's files one by one to the file import instead; --no-media stores what the file
//       system says of each file and decodes nothing.
//   trovella-bench corpus [--files N] [--megapixels MP | --size WxH] [--keep DIR]
//       Writes N camera-size JPEGs with Exif (default 200 of 16 MP), imports them into a new
//       catalogue in a child process (so its peak memory is the import's own), then makes 256-pixel
//       thumbnails of the same files with vipsthumbnail, as many processes at once as the import
//       has workers, and prints both times and their ratio. --keep DIR writes the corpus there and
//       reuses files already present.
//   import_bench: the corpus run with its defaults (what scripts/bench runs).

#include "albums_bench.h"
#include "annotate_bench.h"
#include "bench_support.h"
#include "compare_bench.h"
#include "display_bench.h"
#include "duplicates_bench.h"
#include "export_bench.h"
#include "grid_bench.h"
#include "info_bench.h"
#include "ingest_bench.h"
#include "jpeg_bench.h"
#include "list_bench.h"
#include "open_bench.h"
#include "remove_bench.h"
#include "rescan_bench.h"
#include "similar_bench.h"
#include "slideshow_bench.h"
#include "viewer_bench.h"

#include "app/import/ImportPipeline.h"
#include "app/model/CatalogueStore.h"

#include "Branwick/ProcessSettings.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Trovella;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mebibytes(long kibibytes)
{
    return double(kibibytes) / 1024.0;
}

// The peak resident memory of this process's own address space (VmHWM); getrusage would also
// count what a forked parent had.
double peakMiB()
{
    return mebibytes(Bench::procStatusKiB("VmHWM"));
}

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "trovella-bench: %s\n", message.c_str());
    std::exit(1);
}

int usage()
{
    std::fprintf(stderr,
        "usage: trovella-bench import FOLDER CATALOGUE_DIR [--tier PX] [--as-files] [--no-media]\n"
        "       trovella-bench corpus [--files N] [--megapixels MP | --size WxH] [--keep DIR]\n"
        "       trovella-bench make-catalogue CATALOGUE_DIR N [--thumbnails]\n"
        "       trovella-bench grid CATALOGUE_DIR\n"
        "       trovella-bench list CATALOGUE_DIR\n"
        "       trovella-bench open CATALOGUE_DIR\n"
        "       trovella-bench ingest [CATALOGUE_DIR] [--existing N] [--items M] [--batch B]\n"
        "       trovella-bench rescan CATALOGUE_DIR\n"
        "       trovella-bench remove [CATALOGUE_DIR] [--items N] [--fraction F]\n"
        "       trovella-bench regenerate CATALOGUE_DIR\n"
        "       trovella-bench display [--items N] [--keep DIR]\n"
        "       trovella-bench annotate [--items N] [--keep DIR]\n"
        "       trovella-bench albums [--items N] [--keep DIR]\n"
        "       trovella-bench info [--items N] [--keep DIR]\n"
        "       trovella-bench jpeg-eighth FOLDER [--rounds N]\n"
        "       trovella-bench viewer FOLDER [--rounds N]\n"
        "       trovella-bench slideshow FOLDER [--slides N]\n"
        "       trovella-bench slideshow-video FOLDER\n"
        "       trovella-bench compare FOLDER [--rounds N] [--events N]\n"
        "       trovella-bench prints [FOLDER] [--threshold T] | pairs [--prints N] | hashing FOLDER\n"
        "       trovella-bench duplicates|similar FOLDER [--files N] [--megapixels MP] [--catalogue PACKAGE]\n"
        "       trovella-bench review [--groups N] [--items M] [--selected]\n");
    return 2;
}

// The fields the file system gave, and nothing decoded: what an import costs besides the media.
Branwick::PendingItem scannedFieldsOnly(const Branwick::ScannedFile& file, int)
{
    Branwick::PendingItem item;
    item.relativePath = file.relativePath;
    item.name = file.name;
    item.kind = file.kind;
    item.contentTypeIdentifier = file.contentTypeIdentifier;
    item.fileSize = file.fileSize;
    item.createdAt = file.createdAt;
    item.modifiedAt = file.modifiedAt;
    item.tags = file.tags;
    return item;
}

int runImport(const QString& folder, const QString& catalogueDir, int tier, bool asFiles, bool noMedia)
{
    const double emptyMiB = peakMiB();
    auto store = CatalogueStore::open(catalogueDir + QStringLiteral("/catalog.sqlite"), tier);
    ImportPipeline::ImportOptions options;
    if (noMedia)
        options.process = scannedFieldsOnly;
    const QString root = QFileInfo(folder).absoluteFilePath();
    const auto start = Clock::now();
    double totalAfter = -1;
    const ImportPipeline::BatchCallback onBatch = [&](const auto&, auto, auto) {
        if (totalAfter < 0)
            totalAfter = seconds(start);
    };
    ImportPipeline::ImportResult result;
    if (asFiles) {
        // The same files offered one by one, as dropping them on the window does.
        QStringList paths;
        QDirIterator files(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths.append(files.next());
        result = ImportPipeline::importFiles(paths, *store, std::nullopt, onBatch, options);
    } else {
        result = ImportPipeline::importFolder(root, *store, std::nullopt, {}, onBatch, options);
    }
    std::printf("imported %ld items in %.2f s (%.1f items/s), %d workers, peak RSS %.1f MiB\n",
        long(result.importedCount), result.seconds, double(result.importedCount) / result.seconds,
        ImportPipeline::defaultWorkerCount(), peakMiB());
    std::printf("%s, %s: total announced after %.2f s; peak RSS %.1f MiB above the empty process (%.1f MiB)\n",
        asFiles ? "files offered one by one" : "folder", noMedia ? "no media decoded" : "media decoded", totalAfter,
        peakMiB() - emptyMiB, emptyMiB);
    std::fflush(stdout);
    return 0;
}

// Noise blurred a little compresses like a detailed photo. Each thread makes one such frame and
// shifts it (wrapping around) and changes its levels per file, so no two files are alike.
class PhotoWriter {
public:
    PhotoWriter(int width, int height)
        : m_frame(makeFrame(width, height))
    {
    }
    ~PhotoWriter() { g_object_unref(m_frame); }
    PhotoWriter(const PhotoWriter&) = delete;
    PhotoWriter& operator=(const PhotoWriter&) = delete;

    void write(const std::string& path, int index, int orientation = 1) const
    {
        VipsImage* base = vips_image_new();
        VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(base), 3));
        if (vips_wrap(m_frame, &t[0], "x", 97 * index, "y", 61 * index, nullptr)
            || vips_linear1(t[0], &t[1], 1.0 - 0.002 * (index % 100), 0.1 * (index % 50), nullptr)
            || vips_cast_uchar(t[1], &t[2], nullptr)
            || vips_jpegsave(t[2], path.c_str(), "Q", 90, "strip", TRUE, nullptr))
            fail("jpeg " + path + ": " + vips_error_buffer());
        g_object_unref(base);
        writeExif(path, index, orientation);
    }

private:
    static VipsImage* makeFrame(int width, int height)
    {
        VipsImage* base = vips_image_new();
        VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(base), 6));
        if (vips_gaussnoise(&t[0], width, height, "mean", 128.0, "sigma", 28.0, nullptr)
            || vips_gaussnoise(&t[1], width, height, "mean", 128.0, "sigma", 28.0, nullptr)
            || vips_gaussnoise(&t[2], width, height, "mean", 128.0, "sigma", 28.0, nullptr))
            fail("noise");
        VipsImage* bands[3] = { t[0], t[1], t[2] };
        if (vips_bandjoin(bands, &t[3], 3, nullptr) || vips_gaussblur(t[3], &t[4], 0.9, nullptr)
            || vips_cast_uchar(t[4], &t[5], nullptr))
            fail("blur");
        VipsImage* frame = vips_image_copy_memory(t[5]);
        g_object_unref(base);
        if (!frame)
            fail("frame");
        return frame;
    }

    static void writeExif(const std::string& path, int index, int orientation)
    {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        char date[32];
        std::snprintf(date, sizeof date, "2023:%02d:%02d %02d:%02d:%02d", 1 + index % 12, 1 + index % 28, index % 24,
            index % 60, (index * 7) % 60);
        exif["Exif.Image.Make"] = "Trovella";
        exif["Exif.Image.Model"] = "Bench Camera";
        exif["Exif.Image.Orientation"] = uint16_t(orientation);
        exif["Exif.Photo.DateTimeOriginal"] = date;
        exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 125);
        exif["Exif.Photo.FNumber"] = Exiv2::Rational(28, 10);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
        exif["Exif.Photo.FocalLength"] = Exiv2::Rational(35, 1);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLatitude"] = "45/1 45/1 0/1";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        exif["Exif.GPSInfo.GPSLongitude"] = "4/1 51/1 0/1";
        image->writeMetadata();
    }

    VipsImage* m_frame;
};

// The orientation tag of the duplicate tree's photo number index: a quarter turned each way, as a
// camera held upright writes them, the rest level.
int treeOrientation(int index)
{
    return index % 4 == 1 ? 6 : index % 4 == 3 ? 8 : 1;
}

void writeCorpus(const QString& folder, int files, int width, int height, const std::function<int(int)>& orientation)
{
    if (VIPS_INIT("trovella-bench"))
        fail("vips");
    vips_concurrency_set(1);
    std::atomic<int> next { 0 };
    std::vector<std::thread> threads;
    const int threadCount = std::min(files, int(std::max(1u, std::thread::hardware_concurrency())));
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            std::unique_ptr<PhotoWriter> writer;
            for (int index = next++; index < files; index = next++) {
                const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(index, 4, 10, QLatin1Char('0'));
                if (QFileInfo::exists(path))
                    continue;
                if (!writer)
                    writer = std::make_unique<PhotoWriter>(width, height);
                writer->write(path.toStdString(), index, orientation ? orientation(index) : 1);
            }
            writer.reset();
            vips_thread_shutdown();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

// The duplicate scan's tree: files camera JPEGs in originals/ (a quarter of them tagged turned
// right, a quarter turned left); a byte copy of every third in copies/, a second one of every ninth
// in copies/again/; and every fifth with its Exif changed by exiv2 in retagged/, the same picture in
// other bytes. Written in a child, whose single-threaded libvips the parent does not inherit.
void writeDuplicateTree(const QString& folder, int files, int width, int height)
{
    const QString originals = folder + QStringLiteral("/originals");
    for (const QString& sub :
        { originals, folder + QStringLiteral("/copies/again"), folder + QStringLiteral("/retagged") })
        QDir().mkpath(sub);
    const auto start = Clock::now();
    const pid_t writer = fork();
    if (writer == 0) {
        writeCorpus(originals, files, width, height, treeOrientation);
        _exit(0);
    }
    int status = 0;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("writing the tree failed");
    int copies = 0;
    int retagged = 0;
    for (int index = 0; index < files; ++index) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(index, 4, 10, QLatin1Char('0'));
        const QString original = originals + QLatin1Char('/') + name;
        const auto copyTo = [&](const QString& sub) {
            if (!QFile::copy(original, folder + sub + name))
                fail("copying " + name.toStdString());
            ++copies;
        };
        if (index % 3 == 0)
            copyTo(QStringLiteral("/copies/"));
        if (index % 9 == 0)
            copyTo(QStringLiteral("/copies/again/"));
        if (index % 5 == 0) {
            const QString path = folder + QStringLiteral("/retagged/") + name;
            if (!QFile::copy(original, path))
                fail("copying " + name.toStdString());
            auto image = Exiv2::ImageFactory::open(path.toStdString());
            image->readMetadata();
            image->exifData()["Exif.Image.Artist"] = "Retagged";
            image->writeMetadata();
            ++retagged;
        }
    }
    std::printf("# tree: %d JPEGs of %dx%d with Exif, %d byte copies, %d retagged, in %s, written in %.1f s\n", files,
        width, height, copies, retagged, qUtf8Printable(folder), seconds(start));
    std::fflush(stdout);
}

struct ChildRun {
    std::string output;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child and its waited-for children
    long peakKiB = 0;
};

// Runs argv as a child, collecting its standard output, its wall time and the peak memory of the
// largest process it (or its children) had.
ChildRun runChild(const std::vector<std::string>& argv)
{
    int pipeFDs[2];
    if (pipe(pipeFDs))
        fail("pipe");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        dup2(pipeFDs[1], STDOUT_FILENO);
        close(pipeFDs[0]);
        close(pipeFDs[1]);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFDs[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFDs[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, std::size_t(n));
    close(pipeFDs[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = seconds(start);
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("child failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
    return run;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        fail("cannot find own executable");
    return std::string(path, std::size_t(length));
}

qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

int runCorpus(int files, double megapixels, const std::string& size, const QString& keep)
{
    int height = int(std::lround(std::sqrt(megapixels * 1e6 * 3.0 / 4.0)));
    int width = height * 4 / 3;
    if (!size.empty() && std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2)
        fail("--size takes WIDTHxHEIGHT");
    megapixels = double(width) * height / 1e6;
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/trovella-bench-XXXXXX"));
    const QString corpus = keep.isEmpty() ? scratch.path() + QStringLiteral("/corpus") : keep;
    QDir().mkpath(corpus);
    const auto generation = Clock::now();
    // In a child of its own, so that the children measured below do not inherit its memory.
    const pid_t writer = fork();
    if (writer == 0) {
        writeCorpus(corpus, files, width, height, {});
        _exit(0);
    }
    int status = 0;
    if (writer < 0 || waitpid(writer, &status, 0) != writer || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("writing the corpus failed");
    const qint64 bytes = folderBytes(corpus);
    const int workers = ImportPipeline::defaultWorkerCount();
    std::printf("corpus: %d JPEGs of %dx%d (%.1f MP), %.1f MiB (%.2f MiB each), in %s, written in %.1f s\n", files,
        width, height, megapixels, double(bytes) / 1048576.0, double(bytes) / 1048576.0 / files, qUtf8Printable(corpus),
        seconds(generation));
    std::fflush(stdout);

    // Both runs read the files from the page cache: otherwise the first pays for the disk.
    for (const QFileInfo& info : QDir(corpus).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) { }
    }

    const ChildRun import = runChild({ selfPath(), "import", corpus.toStdString(),
        (scratch.path() + QStringLiteral("/Bench.trovella")).toStdString(), "--tier", "256" });
    std::fputs(import.output.c_str(), stdout);
    long imported = 0;
    double importSeconds = 0;
    if (std::sscanf(import.output.c_str(), "imported %ld items in %lf s", &imported, &importSeconds) != 2)
        fail("unexpected import output");

    // The reference gets the same parallelism: single-threaded libvips in as many processes as the
    // import has workers, the files split evenly between them so that each pays start-up once.
    const QString thumbs = scratch.path() + QStringLiteral("/reference");
    QDir().mkpath(thumbs);
    const int perProcess = std::max(1, (files + workers - 1) / workers);
    const std::string command = "cd '" + corpus.toStdString() + "' && ls | VIPS_CONCURRENCY=1 xargs -P "
        + std::to_string(workers) + " -n " + std::to_string(perProcess) + " vipsthumbnail --size 256 -o '"
        + thumbs.toStdString() + "/%s.jpg'";
    const ChildRun reference = runChild({ "sh", "-c", command });
    const qint64 referenceCount = QDir(thumbs).entryList(QDir::Files).size();

    std::printf("reference: vipsthumbnail --size 256, %d processes at once: %lld thumbnails in %.2f s (%.1f files/s), "
                "peak RSS per process %.1f MiB\n",
        workers, referenceCount, reference.seconds, double(referenceCount) / reference.seconds,
        mebibytes(reference.peakKiB));
    std::printf("import process: %.2f s wall (with start-up and catalogue creation)\n", import.seconds);
    // Processor time does not depend on what else the machine is running.
    std::printf("processor time per file: import %.1f ms, reference %.1f ms\n", 1000.0 * import.cpuSeconds / files,
        1000.0 * reference.cpuSeconds / files);
    std::printf("ratio (import time / reference time, below 1 is faster): %.2f\n", importSeconds / reference.seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Branwick::relaunchWithHugePageHeaps(argv);
    Branwick::configureProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef TROVELLA_IMPORT_BENCH
    if (args.empty())
        args.push_back("corpus");
#endif
    if (args.empty())
        return usage();
    auto option = [&](const char* name, const std::string& fallback) {
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == name)
                return args[i + 1];
        }
        return fallback;
    };
    try {
        auto flag = [&](const char* name) { return std::find(args.begin(), args.end(), name) != args.end(); };
        if (args[0] == "import" && args.size() >= 3)
            return runImport(QString::fromStdString(args[1]), QString::fromStdString(args[2]),
                std::stoi(option("--tier", "256")), flag("--as-files"), flag("--no-media"));
        if (args[0] == "make-catalogue" && (args.size() == 3 || (args.size() == 4 && flag("--thumbnails"))))
            return Bench::runMakeCatalogue(QString::fromStdString(args[1]), std::stol(args[2]), flag("--thumbnails"));
        if (args[0] == "export" && (args.size() == 3 || (args.size() == 4 && flag("--thumbnails"))))
            return Bench::runExport(QString::fromStdString(args[1]), QString::fromStdString(args[2]), args.size() == 4);
        if (args[0] == "open" && args.size() == 2)
            return Bench::runOpen(QString::fromStdString(args[1]));
        if (args[0] == "grid" && args.size() == 2)
            return Bench::runGrid(QString::fromStdString(args[1]), argc, argv);
        if (args[0] == "list" && args.size() == 2)
            return Bench::runList(QString::fromStdString(args[1]), argc, argv);
        if ((args[0] == "rescan" || args[0] == "regenerate") && args.size() == 2)
            return Bench::runRescan(QString::fromStdString(args[1]), args[0] == "regenerate", argc, argv);
        if (args[0] == "ingest") {
            const bool named = args.size() >= 2 && args[1].rfind("--", 0) != 0;
            return Bench::runIngest(named ? QString::fromStdString(args[1]) : QString(),
                std::stol(option("--existing", "1000000")), std::stol(option("--items", "20000")),
                std::stol(option("--batch", "64")), argc, argv);
        }
        if (args[0] == "remove") {
            const bool named = args.size() >= 2 && args[1].rfind("--", 0) != 0;
            return Bench::runRemove(named ? QString::fromStdString(args[1]) : QString(),
                std::stol(option("--items", "1000000")), std::stod(option("--fraction", "0.5")), argc, argv);
        }
        if (args[0] == "display") {
            return Bench::runDisplay(
                QString::fromStdString(option("--keep", "")), std::stol(option("--items", "1000000")));
        }
        if (args[0] == "annotate") {
            return Bench::runAnnotate(
                QString::fromStdString(option("--keep", "")), std::stol(option("--items", "1000000")), argc, argv);
        }
        if (args[0] == "albums") {
            return Bench::runAlbums(
                QString::fromStdString(option("--keep", "")), std::stol(option("--items", "1000000")), argc, argv);
        }
        if (args[0] == "info") {
            return Bench::runInfo(
                QString::fromStdString(option("--keep", "")), std::stol(option("--items", "1000000")), argc, argv);
        }
        if (args[0] == "jpeg-eighth" && args.size() >= 2)
            return Bench::runJpegEighth(QString::fromStdString(args[1]), std::stoi(option("--rounds", "3")));
        if ((args[0] == "duplicates" || args[0] == "similar") && args.size() >= 2) {
            const QString folder = QString::fromStdString(args[1]);
            if (!QFileInfo::exists(folder)) {
                const double megapixels = std::stod(option("--megapixels", "12"));
                const int height = int(std::lround(std::sqrt(megapixels * 1e6 * 3.0 / 4.0)));
                writeDuplicateTree(folder, std::stoi(option("--files", "120")), height * 4 / 3, height);
            }
            return Bench::runWindowScan(
                folder, args[0] == "similar", QString::fromStdString(option("--catalogue", "")), argc, argv);
        }
        if (args[0] == "review")
            return Bench::runReviewStall(std::stol(option("--groups", "3000")), std::stol(option("--items", "0")),
                flag("--selected"), argc, argv);
        if (args[0] == "prints" || args[0] == "pairs" || args[0] == "hashing")
            return Bench::runSimilarCommand(args);
        if (args[0] == "viewer" && args.size() >= 2)
            return Bench::runViewer(QString::fromStdString(args[1]), std::stoi(option("--rounds", "3")), argc, argv);
        if (args[0] == "slideshow" && args.size() >= 2)
            return Bench::runSlideshow(
                QString::fromStdString(args[1]), std::stoi(option("--slides", "20")), argc, argv);
        if (args[0] == "slideshow-video" && args.size() >= 2)
            return Bench::runSlideshowVideo(QString::fromStdString(args[1]), argc, argv);
        if (args[0] == "compare" && args.size() >= 2)
            return Bench::runCompare(QString::fromStdString(args[1]), std::stoi(option("--rounds", "3")),
                std::stoi(option("--events", "200")), argc, argv);
        if (args[0] == "corpus")
            return runCorpus(std::stoi(option("--files", "200")), std::stod(option("--megapixels", "16")),
                option("--size", ""), QString::fromStdString(option("--keep", "")));
    } catch (const std::exception& error) {
        fail(error.what());
    }
    return usage();
}
