#pragma once

#include "NotchCore/Notifications/FocusShortcutNames.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {

// Switches the desktop's focus mode (do not disturb) through the user's two shortcuts, and
// remembers a hold it started so that a hold left by an earlier run can be released. Answers
// and reports arrive on the main thread.
class FocusControl {
public:
    // The focus tool's answer to one run.
    struct RunResult {
        QString output;
        bool ok = false;
    };

    // Runs the focus tool with an argument list; called off the main thread. A run that lasts
    // longer than `timeLimit` seconds is stopped and counts as failed.
    class Runner {
    public:
        virtual ~Runner() = default;
        virtual RunResult run(const QStringList& arguments, double timeLimit) = 0;
    };

    // The desktop's shortcuts tool (our stand-in, found through `SystemTools`).
    class ShortcutsRunner final : public Runner {
    public:
        // Standard output beyond this is not kept: the run is stopped and counts as failed.
        static constexpr qint64 outputLimit = 1024 * 1024;

        // `program`: the tool's file; none means the one in the tools table.
        explicit ShortcutsRunner(std::optional<QString> program = std::nullopt);
        RunResult run(const QStringList& arguments, double timeLimit) override;

    private:
        std::optional<QString> program_;
    };

    struct Keys {
        static inline const QString holding = QStringLiteral("focus.holding");
    };

    // How long one shortcut run may take, and at quit.
    static constexpr double runTimeLimit = 10;
    static constexpr double quitTimeLimit = 5;

    virtual ~FocusControl() = default;

    // Learns whether both shortcuts are installed and reports it through `onChange`.
    virtual void check() = 0;
    // Starts the focus-on shortcut and marks the hold; false when nothing was started.
    virtual bool enable() = 0;
    // Starts the focus-off shortcut; unless forced, only while this run holds the focus mode.
    virtual bool disable(bool force) = 0;
    // The quit-time form of `disable`: the shortcut has run (or been stopped) when this returns;
    // whether it succeeded.
    virtual bool disableNow(bool force) { return disable(force); }
    // This run switched the focus mode on and has not switched it off.
    virtual bool isHolding() const = 0;
    // Once per run: ends a hold an earlier run left behind; whether it did.
    virtual bool releaseStaleHold() = 0;
    virtual void setNames(const FocusShortcutNames& names) = 0;

    // Both shortcuts present, missing, or not known yet.
    std::function<void(std::optional<bool>)> onChange;
    // A shortcut run failed; true when switching on failed.
    std::function<void(bool switchingOn)> onFailure;
};

} // namespace quillmere
