#pragma once

#include "NotchCore/System/SystemAppearance.h"

namespace quillmere::test {

// A desktop whose dark flag the test sets.
class FakeSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit FakeSystemAppearance(bool dark = false, QObject* parent = nullptr)
        : SystemAppearance(parent), dark_(dark) {}

    bool isDark() const override { return dark_; }
    void recheck() override { ++rechecks; }

    // How often the desktop was asked again.
    int rechecks = 0;

    void setDark(bool dark) {
        if (dark == dark_) {
            return;
        }
        dark_ = dark;
        emit isDarkChanged();
    }

private:
    bool dark_;
};

} // namespace quillmere::test
