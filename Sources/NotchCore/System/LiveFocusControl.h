#pragma once

#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/System/FocusControl.h"

#include <QObject>

#include <memory>
#include <optional>

namespace quillmere {

class DefaultsStore;

// The focus control over the shortcuts tool: "list" tells whether both shortcuts exist, "run
// NAME" runs one. Runs go one at a time to a queue of their own; their results come back to the
// main thread, where a result that a later run has overtaken is dropped. A hold this run starts
// is remembered under `focus.holding`, so the next launch can release one left behind. Main
// thread only.
class LiveFocusControl final : public FocusControl {
public:
    // Reads whether an earlier run left a hold; runs nothing.
    LiveFocusControl(FocusShortcutNames names, std::shared_ptr<Runner> runner,
                     DefaultsStore& defaults);
    ~LiveFocusControl() override;
    LiveFocusControl(const LiveFocusControl&) = delete;
    LiveFocusControl& operator=(const LiveFocusControl&) = delete;

    void check() override;
    // The check on the calling thread; sets `installed` and answers it, reporting nothing.
    bool checkNow();
    bool enable() override;
    bool disable(bool force) override;
    bool disableNow(bool force) override;
    bool isHolding() const override { return isHolding_; }
    bool releaseStaleHold() override;
    void setNames(const FocusShortcutNames& names) override;

    const FocusShortcutNames& names() const { return names_; }
    // Both shortcuts exist; none while not known.
    const std::optional<bool>& installed() const { return installed_; }
    // The previous run left a hold that this run has not released yet.
    bool restoredHold() const { return restoredHold_; }
    int attempt() const { return attempt_; }

    // Whether a "list" answer names both shortcuts, exactly as written.
    static bool listsBoth(const RunResult& result, const FocusShortcutNames& names);

private:
    void setHolding(bool value);
    void run(const QString& name, bool turningOn, bool previous);
    void apply(bool ok, bool turningOn, bool previous, int attempt);

    FocusShortcutNames names_;
    std::optional<bool> installed_;
    bool isHolding_ = false;
    bool restoredHold_ = false;
    int attempt_ = 0;
    std::shared_ptr<Runner> runner_;
    DefaultsStore& defaults_;
    // Results come back through this; it goes after the queue has finished its work.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    SerialQueue queue_{"com.orvak.notch.focus"};
};

} // namespace quillmere
