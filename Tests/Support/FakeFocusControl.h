/*
 * Records each FocusControl request in public counters and keeps a holding flag that enable sets
 * and a successful disable clears; staleHold lets a test leave a hold from earlier that
 * releaseStaleHold clears.
 */
#pragma once

#include "NotchCore/System/FocusControl.h"

namespace quillmere::test {

// A focus control that counts what it is asked and holds the focus mode while enabled.
class FakeFocusControl final : public FocusControl {
public:
    void check() override { ++checks; }
    bool enable() override {
        ++enables;
        holding = true;
        return true;
    }
    bool disable(bool force) override {
        // A plain disable while not holding fails and counts nothing; a forced one always
        // succeeds.
        if (!force && !holding) {
            return false;
        }
        ++(force ? forcedDisables : disables);
        holding = false;
        return true;
    }
    bool disableNow(bool force) override {
        // Counted here and again in disables or forcedDisables by disable.
        ++quitDisables;
        return disable(force);
    }
    bool isHolding() const override { return holding; }
    bool releaseStaleHold() override {
        // Releases only a stale hold when no hold is current; staleHold is cleared either way.
        const bool had = staleHold && !holding;
        staleHold = false;
        if (had) {
            ++staleReleases;
        }
        return had;
    }
    void setNames(const FocusShortcutNames& value) override { names = value; }

    bool holding = false;
    bool staleHold = false;
    int checks = 0, enables = 0, disables = 0, forcedDisables = 0, staleReleases = 0,
        quitDisables = 0;
    FocusShortcutNames names;
};

} // namespace quillmere::test
