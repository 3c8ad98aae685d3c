#pragma once

#include "NotchCore/Support/SerialQueue.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace quillmere {

// Covers decoded once per distinct bytes and shared by every view that shows them. Decoding runs
// on a worker thread, one cover at a time, so hostile bytes never stall the GUI; recent results,
// refusals included, are kept so a view that asks again is answered at once. Main thread only,
// except for the decoding itself.
class ArtworkCache : public QObject {
    Q_OBJECT

public:
    // Pixels a cover is decoded to cover on its shorter edge: enough for the largest cover view at
    // a high pixel density. Smaller views shrink the shared image when they draw it.
    static constexpr int decodeSide = 256;

    // The process-wide cache; it lives as long as the application object.
    static ArtworkCache& shared();

    // Hands the decoded image of `data` (null when it does not decode) to `ready` on the main
    // thread: at once when the same bytes were decoded before, else when the worker is done, and
    // never once `receiver` is gone.
    void request(const QByteArray& data, QObject* receiver,
                 std::function<void(const QImage&)> ready);

    // Covers decoded in this run, refused ones included.
    int decodeCount() const { return decodes_.load(); }
    // Waits until every queued decode is done and its result handed out. For tests.
    void waitForDecodes();

private:
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QImage&)> ready;
    };

    explicit ArtworkCache(QObject* parent);
    ~ArtworkCache() override;
    void finish(const QByteArray& data, const QImage& image);

    QCache<QByteArray, QImage> decoded_;
    QHash<QByteArray, QList<Waiter>> pending_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> decodes_ = 0;
    // Last, so it is joined before anything its jobs reach goes away.
    SerialQueue queue_{"artwork"};
};

} // namespace quillmere
