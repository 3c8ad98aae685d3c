#pragma once

#include <memory>

namespace quillmere {

class AppModel;
class ClipboardStore;
class Clock;
class Pasteboard;
class Scheduler;

// The shelf module's service: ties the clipboard history to the central model (its list and its
// copy, remove and clear handlers) and records while the clipboard tab is on. Main thread only.
class ShelfController {
public:
    // `model`, `scheduler` and `clock` must outlive the controller.
    ShelfController(AppModel& model, std::unique_ptr<Pasteboard> pasteboard, Scheduler& scheduler,
                    Clock& clock);
    ~ShelfController();
    ShelfController(const ShelfController&) = delete;
    ShelfController& operator=(const ShelfController&) = delete;

    ClipboardStore& clipboard() const { return *store_; }
    bool isRunning() const { return running_; }

    // Sets the model's handlers and records when `recordsClipboard` allows it.
    void start();
    // Stops recording; the history and the model's handlers stay.
    void stop();

    bool recordsClipboard() const { return records_; }
    // While running: true starts recording, false stops it and empties the history.
    void setRecordsClipboard(bool records);

private:
    void applyRecording();

    AppModel& model_;
    std::unique_ptr<Pasteboard> pasteboard_;
    std::unique_ptr<ClipboardStore> store_;
    bool records_ = true;
    bool running_ = false;
    // What the model's handlers hold: cleared when the controller goes.
    std::shared_ptr<ShelfController*> self_;
};

} // namespace quillmere
