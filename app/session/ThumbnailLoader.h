#pragma once

// Keeps the decoded thumbnails of the items a view shows right now, fitted to the view's picture
// size, and reads the missing ones through the catalogue's ThumbnailProvider (whose byte-budget
// cache serves items seen before). Only a couple of requests are queued on the provider at a time;
// the rest wait here, and each setWanted() replaces the waiting list, so the newest visible items
// are read first and items scrolled away are never read. Requests already queued for items no
// longer wanted are cancelled through their stop token, and answers of an older provider, size or
// list are dropped.
//
// Thread affinity: GUI thread only; decoding and scaling run on the provider's executor and come
// back by queued call. Owner: the view that shows the thumbnails. Destroying it cancels what it
// queued; answers arriving later are dropped.

#include "ItemRow.h"

#include "Branwick/ThumbnailProvider.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace Trovella {

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // Requests queued on the provider at once; small, so the newest wishes are not stuck behind
    // old ones in its first-in, first-out executor.
    static constexpr int maxQueued = 3;

    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Reads from this provider from now on (none: nothing is read); forgets every image.
    void setProvider(std::shared_ptr<Branwick::ThumbnailProvider> provider);
    // The edge of the square images are fitted into, in pixels; a change forgets every image.
    void setPictureSize(int pixels);
    int pictureSize() const { return m_pictureSize; }
    // The items to show, most wanted first. Images of other items are forgotten, their requests
    // cancelled; the missing ones are requested in this order.
    void setWanted(const std::vector<ItemID>& ids);
    // Forgets every image and reads the wanted ones again (the thumbnails were regenerated).
    void reload();

    // The item's image: null while it is being read or when the item has no thumbnail.
    QImage image(ItemID id) const;
    // Whether the provider has answered for the item (with an image or none).
    bool hasAnswer(ItemID id) const;
    // Requests on the provider plus waiting ones.
    std::size_t pendingCount() const { return m_waiting.size() + m_queued.size(); }

    // Fits an image into a square of edge pixels, keeping its aspect ratio; premultiplied, ready to
    // paint. Null for an empty or inconsistent image. Any thread.
    static QImage fitted(const Branwick::RgbaImage& image, int edge);

Q_SIGNALS:
    // The provider answered for a wanted item.
    void imageArrived(Trovella::ItemID id);

private:
    struct Answer {
        QImage image;
    };
    struct Queued {
        std::stop_source stop;
        std::uint64_t serial = 0;
    };
    void forgetAll();
    void pump();
    void deliver(ItemID id, std::uint64_t serial, QImage image);

    std::shared_ptr<Branwick::ThumbnailProvider> m_provider;
    int m_pictureSize = 128;
    // Numbers every request, so an answer is taken only by the request still waiting for it.
    std::uint64_t m_serial = 0;
    std::vector<ItemID> m_wanted;
    std::unordered_map<ItemID, bool> m_wantedSet;
    std::vector<ItemID> m_waiting; // in request order: the next one is at the back
    std::unordered_map<ItemID, Queued> m_queued;
    std::unordered_map<ItemID, Answer> m_answers;
};

} // namespace Trovella
