/*
 * Hashes a list of entries on a few workers and stores the results in batches. The calling thread
 * runs the loop: it starts tasks while a worker and enough of the byte budget are free, takes one
 * outcome at a time, and starts more in the room that leaves. Its counters and the waiting batch
 * are touched by that thread alone, so they need no lock. A file that can't be hashed yields an
 * empty result and doesn't stop the run.
 */
#include "DuplicateHasher.h"

#include "ScanDecoding.h"

#include "app/import/MainThread.h"
#include "app/import/WorkerGroup.h"

#include "Branwick/CancellationError.h"
#include "Branwick/ContentType.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <thread>

Q_LOGGING_CATEGORY(duplicatesLog, "fr.korrin.Trovella.duplicates", QtInfoMsg)

namespace Trovella::DuplicateHasher {

namespace {

// Running SHA-256 in which a null context means failure: the first OpenSSL error drops the
// context, later calls to add do nothing, and finish returns nullopt. Callers can therefore add
// data unchecked and test only the end result.
class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            m_context.reset();
    }
    bool isValid() const { return bool(m_context); }
    void add(const void* data, std::size_t size)
    {
        if (m_context && size > 0 && EVP_DigestUpdate(m_context.get(), data, size) != 1)
            m_context.reset();
    }
    // Call once, after the last add: finalising ends the digest.
    std::optional<QString> finish()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int length = 0;
        if (!m_context || EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 || length != 32)
            return std::nullopt;
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), int(length)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};

// Shifts fix the byte order whatever the machine's own, so hashes compare across machines: 258 is
// added as 2, 1, 0, 0.
void appendLittleEndian(Sha256& hasher, std::uint32_t value)
{
    const unsigned char bytes[4] = { static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24) };
    hasher.add(bytes, 4);
}

struct Outcome {
    HashUpdate update;
    std::int64_t weight = 0;
};

// Runs on a worker. A file whose bytes can't be read is not decoded either, and the weight travels
// back so that the loop releases exactly what it reserved.
Outcome hashOne(const Entry& entry)
{
    Outcome outcome { { entry.id, contentHash(entry.path), std::nullopt }, weight(entry) };
    if (outcome.update.contentHash && isPixelHashable(entry.kind, entry.contentTypeIdentifier))
        outcome.update.pixelHash = pixelHash(entry.path);
    return outcome;
}

} // namespace

std::int64_t weight(const Entry& entry)
{
    // A missing or negative count falls back to 24,000,000 pixels, which weighs 96,000,000 bytes.
    const std::int64_t pixels = entry.pixelCount && *entry.pixelCount >= 0 ? *entry.pixelCount : unknownPixelCount;
    return pixels > std::numeric_limits<std::int64_t>::max() / 4 ? std::numeric_limits<std::int64_t>::max()
                                                                 : 4 * pixels;
}

int workerLimit()
{
    // hardware_concurrency may return 0. As a signed int that gives -2 and so two workers, where
    // unsigned arithmetic would wrap to a huge number. Five processors give three workers, eight
    // give four.
    const int processors = int(std::thread::hardware_concurrency());
    return std::min(4, std::max(2, processors - 2));
}

std::optional<QString> contentHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 hasher;
    if (!hasher.isValid())
        return std::nullopt;
    constexpr qint64 chunk = 1 << 20;
    std::vector<char> buffer(chunk);
    for (;;) {
        const qint64 read = file.read(buffer.data(), chunk);
        // A read error midway discards the digest, since a hash of only part of the file could
        // match the wrong files. An empty file is no error and gets the hash of no bytes.
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        hasher.add(buffer.data(), std::size_t(read));
    }
    return hasher.finish();
}

bool isPixelHashable(Branwick::MediaKind kind, const std::optional<QString>& contentTypeIdentifier)
{
    if (kind != Branwick::MediaKind::image)
        return false;
    // A missing or unrecognised type still gets a decode attempt; only a type known to be a raw
    // image is refused.
    if (!contentTypeIdentifier)
        return true;
    const std::optional<Branwick::ContentType> type = Branwick::ContentType::fromIdentifier(*contentTypeIdentifier);
    return !type || !type->conformsTo(Branwick::ContentType::Conformance::rawImage);
}

std::optional<QString> pixelHash(const QString& path)
{
    const std::optional<ScanDecoding::SourceSize> source = ScanDecoding::sourceSize(path);
    if (!source)
        return std::nullopt;
    std::optional<ScanDecoding::Rgba> image = ScanDecoding::fullSize(path);
    if (!image)
        return std::nullopt;
    // Turning a picture upright may swap its sides, so 4000x3000 may decode as 3000x4000. Any
    // other difference means the pixels aren't the full picture, and their hash would not be
    // comparable.
    const bool sameSize = image->width == source->width && image->height == source->height;
    const bool turned = image->width == source->height && image->height == source->width;
    if (!sameSize && !turned) {
        qCCritical(duplicatesLog, "[duplicates] decode size mismatch for %s: source %lldx%lld, decoded %dx%d",
            qUtf8Printable(QFileInfo(path).fileName()), static_cast<long long>(source->width),
            static_cast<long long>(source->height), image->width, image->height);
        return std::nullopt;
    }
    // Premultiplied, so pixels that differ only where they are fully transparent hash alike.
    std::vector<std::uint8_t>& pixels = image->pixels;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        if (alpha == 255)
            continue;
        // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 0 gives 0
        // for every colour.
        for (std::size_t c = 0; c < 3; ++c)
            pixels[i + c] = std::uint8_t((pixels[i + c] * alpha + 127) / 255);
    }
    Sha256 hasher;
    // Without the sizes, a 2x8 and a 4x4 picture of one plain colour would hash alike.
    appendLittleEndian(hasher, std::uint32_t(image->width));
    appendLittleEndian(hasher, std::uint32_t(image->height));
    hasher.add(pixels.data(), pixels.size());
    return hasher.finish();
}

std::int64_t hashEntries(
    const std::vector<Entry>& entries, CatalogueStore& store, const Progress& progress, std::stop_token stop)
{
    const auto total = std::int64_t(entries.size());
    qCInfo(duplicatesLog, "[duplicates] hashing %lld items", static_cast<long long>(total));
    const auto report = [&](std::int64_t done) {
        if (progress)
            MainThread::callAndWait([&] { progress(done, total); });
    };
    const auto write = [&store](std::vector<HashUpdate> batch) {
        // get() holds the loop until the batch is stored and passes a store error on to the
        // caller.
        store.submit([batch = std::move(batch)](CatalogueStore& s) { s.setHashes(batch); }).get();
    };

    const int limit = workerLimit();
    WorkerGroup<Outcome> workers(std::min<int>(limit, std::max<std::int64_t>(total, 1)), "trovella-hash");
    std::size_t next = 0;
    std::int64_t inFlight = 0;
    std::int64_t finished = 0;
    std::int64_t written = 0;
    std::vector<HashUpdate> waiting;
    waiting.reserve(batchSize);

    // Starts entries strictly in list order. Tasks keep a reference to their entry, so the list
    // must not change while they run.
    const auto fill = [&] {
        while (next < entries.size() && workers.running() < limit) {
            const Entry& entry = entries[next];
            const std::int64_t entryWeight = weight(entry);
            // With nothing running the budget is ignored, or an entry heavier than all of it would
            // never start. Three entries of 100,000,000 pixels fill the budget exactly; a fourth
            // waits.
            if (workers.running() > 0 && inFlight + entryWeight > byteBudget)
                return; // held back until enough has finished
            inFlight += entryWeight;
            workers.start([&entry] { return hashOne(entry); });
            ++next;
        }
    };

    fill();
    while (workers.running() > 0) {
        Outcome outcome = workers.next();
        // Must come before fill, which needs the released weight to admit the next entry.
        inFlight -= outcome.weight;
        ++finished;
        if (outcome.update.contentHash || outcome.update.pixelHash)
            waiting.push_back(std::move(outcome.update));
        fill();
        // Results still waiting for a full batch are dropped here.
        if (stop.stop_requested())
            throw Branwick::CancellationError();
        if (waiting.size() >= batchSize) {
            written += std::int64_t(waiting.size());
            // The exchange leaves an empty vector ready for the next batch.
            write(std::exchange(waiting, {}));
            waiting.reserve(batchSize);
            report(finished);
        } else if (finished % 16 == 0) {
            report(finished);
        }
    }
    // The last batch is usually short of 32 and would otherwise be lost.
    if (!waiting.empty()) {
        written += std::int64_t(waiting.size());
        write(std::move(waiting));
    }
    report(finished);
    qCInfo(duplicatesLog, "[duplicates] finished: %lld/%lld hashed", static_cast<long long>(written),
        static_cast<long long>(total));
    return written;
}

} // namespace Trovella::DuplicateHasher
