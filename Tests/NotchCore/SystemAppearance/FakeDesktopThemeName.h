/*
 * Lets tests drive DesktopThemeName by hand: themeName returns the stored name, and setThemeName
 * replaces it and emits themeNameChanged.
 */
#pragma once

#include "NotchCore/System/DesktopThemeName.h"

namespace quillmere::test {

// A desktop theme name the test sets.
class FakeDesktopThemeName : public DesktopThemeName {
    Q_OBJECT
public:
    explicit FakeDesktopThemeName(std::optional<QString> name = std::nullopt,
                                  QObject* parent = nullptr)
        : DesktopThemeName(parent), name_(std::move(name)) {}

    std::optional<QString> themeName() const override { return name_; }

    // An equal value, including nullopt twice, returns early and emits nothing.
    void setThemeName(std::optional<QString> name) {
        if (name == name_) {
            return;
        }
        name_ = std::move(name);
        emit themeNameChanged();
    }

private:
    std::optional<QString> name_;
};

} // namespace quillmere::test
