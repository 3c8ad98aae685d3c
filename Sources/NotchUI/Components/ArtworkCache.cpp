#include "NotchUI/Components/ArtworkCache.h"

#include "NotchUI/Components/Artwork.h"

#include <QCoreApplication>
#include <QEvent>

namespace quillmere {

namespace {

// What the kept results may hold, bytes and pixels together, in KiB.
constexpr qsizetype maxKeptKiB = 64 * 1024;

} // namespace

ArtworkCache& ArtworkCache::shared() {
    static QPointer<ArtworkCache> instance;
    if (!instance) {
        // A child of the application, so the worker is joined while Qt is still up.
        instance = new ArtworkCache(QCoreApplication::instance());
    }
    return *instance;
}

ArtworkCache::ArtworkCache(QObject* parent) : QObject(parent), decoded_(maxKeptKiB) {}

ArtworkCache::~ArtworkCache() {
    // Covers still queued are skipped; the queue then waits for the one being decoded.
    closing_->store(true);
}

void ArtworkCache::request(const QByteArray& data, QObject* receiver,
                           std::function<void(const QImage&)> ready) {
    if (!receiver || !ready) {
        return;
    }
    // Refused without a look, so oversized bytes are not even hashed.
    if (data.isEmpty() || data.size() > Artwork::maxDataBytes) {
        ready(QImage());
        return;
    }
    if (const QImage* image = decoded_.object(data)) {
        ready(*image);
        return;
    }
    const auto pending = pending_.find(data);
    if (pending != pending_.end()) {
        pending->append({receiver, std::move(ready)});
        return;
    }
    pending_.insert(data, {{receiver, std::move(ready)}});
    queue_.async([this, data, closing = closing_] {
        if (closing->load()) {
            return;
        }
        ++decodes_;
        const QImage image = Artwork::decode(data, decodeSide);
        if (!closing->load()) {
            SerialQueue::toMain(this, [this, data, image] { finish(data, image); });
        }
    });
}

void ArtworkCache::finish(const QByteArray& data, const QImage& image) {
    const qsizetype cost = (data.size() + image.sizeInBytes()) / 1024 + 1;
    decoded_.insert(data, new QImage(image), cost);
    // Taken out first: a view may ask for another cover from its callback.
    const QList<Waiter> waiters = pending_.take(data);
    for (const Waiter& waiter : waiters) {
        if (waiter.receiver) {
            waiter.ready(image);
        }
    }
}

void ArtworkCache::waitForDecodes() {
    queue_.sync([] {});
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace quillmere
