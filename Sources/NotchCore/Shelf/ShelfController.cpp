/*
 * Ties a ClipboardStore, built on the pasteboard the controller owns, to the AppModel. `start`
 * installs the store's change and too-large callbacks and the model's copy, remove and clear
 * handlers, then starts or stops recording by `records_`. Every installed lambda reaches the
 * controller only by locking a weak pointer to `self_`, whose pointee the destructor nulls, so a
 * handler the model still holds afterwards does nothing and copy answers false. `running_` decides
 * whether `setRecordsClipboard` acts at once or waits for `start`.
 */
#include "NotchCore/Shelf/ShelfController.h"

#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/Pasteboard.h"
#include "NotchCore/State/AppModel.h"

namespace quillmere {

// `pasteboard_` is declared before `store_`, so it exists when the store is built on it and is
// destroyed after the store.
ShelfController::ShelfController(AppModel& model, std::unique_ptr<Pasteboard> pasteboard,
                                 Scheduler& scheduler, Clock& clock)
    : model_(model), pasteboard_(std::move(pasteboard)),
      store_(std::make_unique<ClipboardStore>(*pasteboard_, scheduler, clock)),
      self_(std::make_shared<ShelfController*>(this)) {}

ShelfController::~ShelfController() {
    *self_ = nullptr;
    store_->stop();
    // The store's notices no longer reach the model.
    model_.setClipboardTooLarge(false);
}

void ShelfController::start() {
    // Weak, so the lambdas never keep `self_` alive; a lock fails once `self_` is gone and yields
    // null once the destructor has cleared it.
    std::weak_ptr<ShelfController*> weak = self_;
    const auto live = [weak]() -> ShelfController* {
        const auto self = weak.lock();
        return self ? *self : nullptr;
    };
    store_->onChange = [live](const QList<ClipboardEntry>& entries) {
        if (ShelfController* self = live()) {
            self->model_.setClipboard(entries);
        }
    };
    store_->onTooLarge = [live](bool tooLarge) {
        if (ShelfController* self = live()) {
            self->model_.setClipboardTooLarge(tooLarge);
        }
    };
    model_.clipboardCopyHandler = [live](const ClipboardEntry& entry) {
        ShelfController* self = live();
        return self ? self->store_->copyBack(entry) : false;
    };
    model_.clipboardRemoveHandler = [live](const QSet<QUuid>& ids) {
        if (ShelfController* self = live()) {
            self->store_->remove(ids);
        }
    };
    model_.clipboardClearHandler = [live] {
        if (ShelfController* self = live()) {
            self->store_->clear();
        }
    };
    running_ = true;
    applyRecording();
}

void ShelfController::stop() {
    running_ = false;
    store_->stop();
}

void ShelfController::setRecordsClipboard(bool records) {
    // An unchanged value returns at once, so a repeated false does not empty the history again.
    if (records == records_) {
        return;
    }
    records_ = records;
    if (running_) {
        applyRecording();
    }
}

void ShelfController::applyRecording() {
    if (records_) {
        store_->start();
        return;
    }
    // Turning recording off also drops the history, not just the watching.
    store_->stop();
    store_->clear();
}

} // namespace quillmere
