/*
 * Feeds a view's thumbnails through a small window of provider requests. An id moves from
 * m_waiting to m_queued in pump() and on to m_answers in deliver(), which frees a slot and pumps
 * again, so the chain runs until nothing waits. Changing the provider, the size or the wanted list
 * trims these three containers first and then restarts the pump. Serial numbers tie an answer to
 * the request that asked for it.
 */
#include "ThumbnailLoader.h"

#include "Branwick/ContextDelivery.h"

#include <algorithm>

namespace Trovella {

ThumbnailLoader::ThumbnailLoader(QObject* parent)
    : QObject(parent)
{
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Destroying a stop_source does not request a stop, so it is asked for explicitly.
    for (auto& [id, queued] : m_queued)
        queued.stop.request_stop();
}

void ThumbnailLoader::setProvider(std::shared_ptr<Branwick::ThumbnailProvider> provider)
{
    m_provider = std::move(provider);
    forgetAll();
    pump();
}

void ThumbnailLoader::setPictureSize(int pixels)
{
    pixels = std::max(pixels, 1);
    if (pixels == m_pictureSize)
        return;
    m_pictureSize = pixels;
    forgetAll();
    pump();
}

void ThumbnailLoader::reload()
{
    forgetAll();
    pump();
}

void ThumbnailLoader::forgetAll()
{
    for (auto& [id, queued] : m_queued)
        queued.stop.request_stop();
    m_queued.clear();
    m_answers.clear();
    // Reversed because pump() takes from the back: wanted 7, 8, 9 is stored as 9, 8, 7, and 7 is
    // read first.
    m_waiting.assign(m_wanted.rbegin(), m_wanted.rend());
}

void ThumbnailLoader::setWanted(const std::vector<ItemID>& ids)
{
    // The same ids in another order count as a change, since the order is the reading priority.
    if (ids == m_wanted)
        return;
    m_wanted = ids;
    m_wantedSet.clear();
    for (ItemID id : ids)
        m_wantedSet.emplace(id, true);
    // Requests that are still wanted keep their slot and serial, so scrolling by a row does not
    // restart them.
    for (auto it = m_queued.begin(); it != m_queued.end();) {
        if (m_wantedSet.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.stop.request_stop();
        it = m_queued.erase(it);
    }
    std::erase_if(m_answers, [this](const auto& entry) { return !m_wantedSet.contains(entry.first); });
    m_waiting.clear();
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (!m_answers.contains(*it) && !m_queued.contains(*it))
            m_waiting.push_back(*it);
    }
    pump();
}

QImage ThumbnailLoader::image(ItemID id) const
{
    const auto it = m_answers.find(id);
    return it == m_answers.end() ? QImage() : it->second.image;
}

bool ThumbnailLoader::hasAnswer(ItemID id) const
{
    return m_answers.contains(id);
}

QImage ThumbnailLoader::fitted(const Branwick::RgbaImage& image, int edge)
{
    if (image.width <= 0 || image.height <= 0 || !image.isConsistent() || edge <= 0)
        return {};
    // This image only borrows the caller's pixels; the conversion to another format below gives
    // the result memory of its own. With edge 128, a 400 by 200 image becomes 128 by 64.
    const QImage wrapped(image.pixels.data(), image.width, image.height, image.bytesPerRow, QImage::Format_RGBA8888);
    QImage fitted = wrapped.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Most thumbnails are opaque: marked so, they are copied rather than blended when painted, and the
    // grid paints only the part of their shadow they leave uncovered.
    bool opaque = true;
    for (int y = 0; y < fitted.height() && opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(fitted.constScanLine(y));
        opaque = std::all_of(line, line + fitted.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; });
    }
    if (opaque)
        fitted.reinterpretAsFormat(QImage::Format_RGB32);
    return fitted;
}

void ThumbnailLoader::pump()
{
    if (!m_provider) {
        m_waiting.clear();
        return;
    }
    while (!m_waiting.empty() && m_queued.size() < std::size_t(maxQueued)) {
        const ItemID id = m_waiting.back();
        m_waiting.pop_back();
        // An id listed twice in the wanted list is requested once.
        if (m_answers.contains(id) || m_queued.contains(id))
            continue;
        Queued& queued = m_queued[id];
        // After forgetAll() the same id may be queued again while its old request still runs; the
        // new serial makes deliver() drop the old answer.
        queued.serial = ++m_serial;
        auto delivery = std::make_shared<Branwick::ContextDelivery<QImage>>(
            this, [this, id, serial = queued.serial](QImage image) { deliver(id, serial, std::move(image)); });
        m_provider->submit([id, edge = m_pictureSize, cancel = queued.stop.get_token(), delivery](
                               Branwick::ThumbnailProvider& provider) {
            const Branwick::ThumbnailProvider::Image image = provider.image(id, cancel);
            delivery->deliver(image ? fitted(*image, edge) : QImage());
        });
    }
}

void ThumbnailLoader::deliver(ItemID id, std::uint64_t serial, QImage image)
{
    const auto it = m_queued.find(id);
    if (it == m_queued.end() || it->second.serial != serial)
        return;
    // The slot is freed and the answer stored before the signal, so a listener can already call
    // image(), and pump() finds room for the next request.
    m_queued.erase(it);
    m_answers[id] = Answer { std::move(image) };
    Q_EMIT imageArrived(id);
    pump();
}

} // namespace Trovella
