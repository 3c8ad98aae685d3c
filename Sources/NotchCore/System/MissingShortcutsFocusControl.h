#pragma once

#include "NotchCore/System/FocusControl.h"

namespace quillmere {

// The focus control of a desktop where the two focus shortcuts cannot be run: it reports them
// missing, so the pages offer their installation instead of a switch that does nothing, and it
// never holds the focus mode.
class MissingShortcutsFocusControl final : public FocusControl {
public:
    void check() override;
    bool enable() override;
    bool disable(bool force) override;
    bool isHolding() const override { return false; }
    bool releaseStaleHold() override { return false; }
    void setNames(const FocusShortcutNames& names) override { names_ = names; }

private:
    FocusShortcutNames names_;
};

} // namespace quillmere
