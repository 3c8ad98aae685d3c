/*
 * Caches shelf thumbnails on the main thread and makes missing ones on a serial worker queue. A
 * request first looks in the cost-bounded QCache. If the picture is not there, it joins any
 * pending list for the same key, or else opens a pending list and queues one make. The worker
 * posts its result back to the main thread. There finish stores the picture and calls each waiter
 * whose receiver still exists. A shared closing flag, set by the destructor, lets queued jobs skip
 * their work and drop their result once the cache is going away.
 */
#include "NotchCore/Shelf/ThumbnailCache.h"

#include "NotchCore/Shelf/ThumbnailMaker.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>

namespace quillmere {

// Mixes all three key fields, so keys that compare equal under the defaulted equality also hash
// equally.
size_t qHash(const ThumbnailCache::Key& key, size_t seed) {
    return qHashMulti(seed, key.url, key.width, key.height);
}

ThumbnailCache& ThumbnailCache::shared() {
    // The QPointer resets when the application object deletes the cache, so a later call makes a
    // new one instead of returning a dangling reference.
    static QPointer<ThumbnailCache> instance;
    if (!instance) {
        instance = new ThumbnailCache(QCoreApplication::instance());
    }
    return *instance;
}

ThumbnailCache::ThumbnailCache(QObject* parent, Maker maker)
    : QObject(parent), maker_(std::move(maker)) {
    if (!maker_) {
        // One reader for every look, so a thumbnail not taken is named once, not at each look;
        // the makes run one at a time on the queue.
        maker_ = [files = std::make_shared<OwnFileReader>(Log::shelf())](const QString& path,
                                                                         QSize pixels) {
            return ThumbnailMaker::make(path, pixels, *files);
        };
    }
}

ThumbnailCache::~ThumbnailCache() {
    // The destructor body runs before queue_ is destroyed. A job still running then sees the flag
    // through its own copy of the shared pointer and posts no finish to this object.
    closing_->store(true);
}

ThumbnailCache::Key ThumbnailCache::key(const QUrl& url, QSizeF size) {
    const auto whole = [](double value) {
        // Non-finite sides become 0 and the rest are clamped to 0..100000 before truncation. For
        // example, 120.9 x 80.2 gives 120 x 80, and a zero side makes image() answer with a null
        // picture.
        return std::isfinite(value) ? static_cast<int>(std::clamp(value, 0.0, 100000.0)) : 0;
    };
    return {url, whole(size.width()), whole(size.height())};
}

std::optional<QImage> ThumbnailCache::cached(const QUrl& url, QSizeF size) {
    if (const QImage* image = cache_.object(key(url, size))) {
        return *image;
    }
    return std::nullopt;
}

void ThumbnailCache::image(const QUrl& url, QSizeF size, double scale, QObject* receiver,
                           std::function<void(const QImage&)> ready) {
    if (!receiver || !ready) {
        return;
    }
    const Key k = key(url, size);
    if (const QImage* image = cache_.object(k)) {
        ready(*image);
        return;
    }
    // A second view asking for a key already being made only adds its waiter; no second make is
    // queued.
    if (const auto pending = pending_.find(k); pending != pending_.end()) {
        pending->append({receiver, std::move(ready)});
        return;
    }
    // Non-local URLs and empty sizes are answered at once with a null image and never enter
    // pending_.
    if (!url.isLocalFile() || k.width <= 0 || k.height <= 0) {
        ready(QImage());
        return;
    }
    pending_.insert(k, {{receiver, std::move(ready)}});
    // For example, a key of 120x80 at scale 2.5 asks for 300x200 pixels. A scale of 6 is capped at
    // 4 (480x320), and NaN or a non-positive scale uses 2.
    const double factor = std::isfinite(scale) && scale > 0 ? std::min(scale, 4.0) : 2.0;
    const QSize pixels(static_cast<int>(std::ceil(k.width * factor)),
                       static_cast<int>(std::ceil(k.height * factor)));
    const QString path = url.toLocalFile();
    queue_.async([this, k, path, pixels, factor, closing = closing_] {
        if (closing->load()) {
            return;
        }
        ++makes_;
        QImage image = maker_(path, pixels);
        // The ratio makes the pixel image draw at the key's point size.
        image.setDevicePixelRatio(factor);
        if (!closing->load()) {
            SerialQueue::toMain(this, [this, k, image] { finish(k, image); });
        }
    });
}

void ThumbnailCache::finish(const Key& key, const QImage& image) {
    if (!image.isNull()) {
        // Cost is the pixel byte size, at least 1, so the least recently used pictures leave once
        // the total passes maxPixelBytes. Null results are not stored, so a later request tries
        // again.
        cache_.insert(key, new QImage(image), std::max<qsizetype>(image.sizeInBytes(), 1));
    }
    // The entry is taken out before any waiter runs, so a ready callback that asks for the same
    // key again starts a fresh request instead of joining this finished one.
    const QList<Waiter> waiters = pending_.take(key);
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver) {
            waiter.ready(image);
        }
    }
}

void ThumbnailCache::forget(const QUrl& url) {
    // Each size of a URL is its own key, so every key is scanned.
    const QList<Key> keys = cache_.keys();
    for (const Key& k : keys) {
        if (k.url == url) {
            cache_.remove(k);
        }
    }
}

void ThumbnailCache::waitForRequests() {
    // The empty job returns only after all earlier jobs ran; the finish calls they posted are then
    // delivered here, synchronously.
    queue_.sync([] {});
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace quillmere
