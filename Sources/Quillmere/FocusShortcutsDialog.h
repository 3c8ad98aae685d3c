#pragma once

#include "NotchCore/Notifications/FocusShortcutNames.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/Scheduler.h"
#include "Quillmere/AlertRunner.h"

#include <functional>
#include <optional>

namespace quillmere {

class WorkspaceOpener;

// Helps the user install the two shortcuts that switch the focus mode. When the application
// ships both shortcut files, it offers to open them; otherwise it explains how to create them
// by hand and offers the shortcuts application. Either way the installation is checked again a
// few seconds after something was opened, so new shortcuts are noticed without a restart.
// Main thread only.
class FocusShortcutsDialog {
public:
    // Delay of the check after opening, in seconds.
    static constexpr double recheckDelay = 3.0;

    // `runner`, `opener` and `scheduler` must outlive the dialog. `check` runs the focus
    // control's installation check. Shortcut files are looked up in `layout`.
    FocusShortcutsDialog(AlertRunner& runner, WorkspaceOpener& opener, Scheduler& scheduler,
                         std::function<void()> check,
                         BundleResources::Layout layout = BundleResources::Layout::current());
    ~FocusShortcutsDialog();
    FocusShortcutsDialog(const FocusShortcutsDialog&) = delete;
    FocusShortcutsDialog& operator=(const FocusShortcutsDialog&) = delete;

    // The shipped file of a shortcut, "<name>.shortcut" among the resources. A name that is
    // empty or would leave the resources folder has none.
    std::optional<QString> shortcutFile(const QString& name) const;

    // The alert for both files present (`filesFound`) or the instructions otherwise.
    static AlertContent content(const FocusShortcutNames& names, bool filesFound);

    // Shows the dialog for the current shortcut names and opens what the user chose.
    void run(const FocusShortcutNames& names);

private:
    void scheduleCheck();

    AlertRunner& runner_;
    WorkspaceOpener& opener_;
    Scheduler& scheduler_;
    std::function<void()> check_;
    BundleResources::Layout layout_;
    ScheduledTask pendingCheck_;
};

} // namespace quillmere
