#pragma once

#include "Quillmere/AlertRunner.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere {

class WorkspaceOpener;

// Explains why the notification mirror needs access to the notification database and offers
// the desktop's settings page for it. Where the desktop has no such page, the alert only
// explains.
class FullDiskAccessAlert {
public:
    FullDiskAccessAlert() = delete;

    // `offersSettings`: the first button opens the settings, the second dismisses.
    static AlertContent content(bool offersSettings);

    // Shows the alert and opens `pane` when the user asks for the settings. A missing or
    // malformed `pane` offers no settings button. `opener` must outlive the alert; `done`
    // learns whether the pane was opened, once the user and the desktop have answered.
    static void run(AlertRunner& runner, WorkspaceOpener& opener, const std::optional<QUrl>& pane,
                    std::function<void(bool opened)> done = {});
};

} // namespace quillmere
