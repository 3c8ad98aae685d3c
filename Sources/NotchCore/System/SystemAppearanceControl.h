#pragma once

#include "NotchCore/System/ColorSchemeSetting.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// The theme switch: reads and writes the desktop's colour-scheme setting. The look it shows and
// flips is the one the setting holds, so that each press undoes the last whatever the rest of the
// desktop (a portal, the theme name) reports; only where the setting cannot be read does
// `fallback` (the application's reader of the desktop's look) decide. Reading the setting runs a
// tool, so readings are made in the background and the last answer is shown. Main thread only.
class SystemAppearanceControl {
public:
    explicit SystemAppearanceControl(std::function<bool()> fallback,
                                     ColorSchemeSetting setting = ColorSchemeSetting());
    ~SystemAppearanceControl();

    // "prefer-dark" is dark; "default" and "prefer-light" are light. The setting's last answer
    // (the fallback's view before the first); each call starts a fresh reading unless one is
    // under way, so a change made elsewhere shows at a later call.
    bool isDark() const;
    // Stores the opposite of the current look, reading the setting first when no answer has come
    // yet. Both run in the background; `done` learns on the main thread whether the setting was
    // written (a refusal is logged). A press while one is being written is answered false at once.
    void toggle(std::function<void(bool)> done) const;
    // Whether a press is being written.
    bool isWriting() const { return writing_; }

private:
    void startReading() const;
    // The setting's value, none while unreadable.
    void take(std::optional<QString> stored) const;

    std::function<bool()> fallback_;
    ColorSchemeSetting setting_;
    // Answers of the background readings are delivered through it; gone with the control.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    // The last answer: none before the first, then the value or none for an unreadable setting.
    mutable std::optional<std::optional<QString>> answer_;
    mutable bool reading_ = false;
    mutable bool writing_ = false;
    // Moved by every write: a reading started before it answers for an older value.
    mutable unsigned generation_ = 0;
};

} // namespace quillmere
