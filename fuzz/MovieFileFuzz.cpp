// Feeds arbitrary bytes to the video and audio reader through an in-memory I/O context: header
// reading under the container whitelist, duration, displayed size from the display matrix, cover
// art, and a poster frame decoded, scaled and turned. FFmpeg is not instrumented, so a custom
// mutator also hands over small well-formed files (a turned MP4, a MOV, FLAC with cover art, WAV),
// which raw mutation then damages.

#include "Branwick/MovieFile.h"

#include "FuzzMutation.h"
#include "MediaFixtures.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using namespace Branwick;

namespace {

const std::vector<QByteArray>& wellFormedFiles()
{
    static const std::vector<QByteArray> files = [] {
        QTemporaryDir folder;
        const QString turned = folder.filePath(QStringLiteral("turned.mp4"));
        const QString movie = folder.filePath(QStringLiteral("clip.mov"));
        const QString song = folder.filePath(QStringLiteral("song.flac"));
        const QString sound = folder.filePath(QStringLiteral("sound.wav"));
        MediaFixtures::writeVideo(turned, "mp4", 32, 16, 0.5, 0.2, 90);
        MediaFixtures::writeVideo(movie, "mov", 16, 16, 0.3, 0.1);
        MediaFixtures::writeAudio(
            song, "flac", 0.2, MediaFixtures::image("jpg", 8, 8, MediaFixtures::green, MediaFixtures::green));
        MediaFixtures::writeAudio(sound, "wav", 0.1);
        return std::vector<QByteArray> { MediaFixtures::readFile(turned), MediaFixtures::readFile(movie),
            MediaFixtures::readFile(song), MediaFixtures::readFile(sound) };
    }();
    return files;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 8 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    return handOver(wellFormedFiles()[random() % wellFormedFiles().size()], data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<MovieFile> movie
        = MovieFile::fromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!movie)
        return 0;
    movie->duration();
    movie->displaySize();
    movie->artwork();
    if (movie->hasVideoTrack()) {
        movie->frame(0.1, false, 16);
        movie->frame(0.25, true, 16);
    }
    return 0;
}
