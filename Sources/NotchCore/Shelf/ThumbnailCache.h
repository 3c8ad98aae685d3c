#pragma once

#include "NotchCore/Support/SerialQueue.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// The shared cache of shelf thumbnails, keyed by file URL and requested size in whole points.
// Pictures are made on a worker, one request per key however many views ask, and kept up to
// `maxPixelBytes` of pixels, the least recently used leaving first. A failed request keeps
// nothing, so a later view asks again. Main thread only, except the making itself.
class ThumbnailCache : public QObject {
    Q_OBJECT

public:
    // Makes the picture of a file at a size in pixels; null when there is none. Any thread.
    using Maker = std::function<QImage(const QString& path, QSize pixels)>;

    static constexpr qsizetype maxPixelBytes = 64 * 1024 * 1024;

    // The process-wide cache; it lives as long as the application object.
    static ThumbnailCache& shared();

    explicit ThumbnailCache(QObject* parent = nullptr, Maker maker = {});
    ~ThumbnailCache() override;

    // The finished picture for the key, without starting anything.
    std::optional<QImage> cached(const QUrl& url, QSizeF size);
    // Hands the picture (null when none can be made) to `ready` on the main thread, once
    // `receiver` still exists: at once when cached, else when the request sharing this key ends.
    void image(const QUrl& url, QSizeF size, double scale, QObject* receiver,
               std::function<void(const QImage&)> ready);
    // Drops every finished picture of the URL, whatever its size; requests in flight go on.
    void forget(const QUrl& url);

    int makeCount() const { return makes_.load(); }
    qsizetype pixelBytes() const { return cache_.totalCost(); }
    // Waits until every queued request is done and handed out. For tests and benchmarks.
    void waitForRequests();

    struct Key {
        QUrl url;
        int width = 0;
        int height = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // The size is truncated toward zero to whole points.
    static Key key(const QUrl& url, QSizeF size);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> ready;
    };

    void finish(const Key& key, const QImage& image);

    Maker maker_;
    QCache<Key, QImage> cache_{maxPixelBytes};
    QHash<Key, QList<Waiter>> pending_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> makes_ = 0;
    // Last, so it is joined before anything its jobs reach goes away.
    SerialQueue queue_{"thumbnails"};
};

size_t qHash(const ThumbnailCache::Key& key, size_t seed = 0);

} // namespace quillmere
