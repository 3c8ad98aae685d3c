#pragma once

#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere {

class WorkspaceOpener;

// Opens the desktop's settings page for a permission, as named by the service that needs it.
// A service names no page where the desktop has none (the Linux desktops have no per-permission
// panes), and then nothing opens.
class PrivacyPanes {
public:
    // The settings page of one permission, when the desktop has one.
    using PaneProvider = std::function<std::optional<QUrl>()>;

    // An unset provider names no page.
    struct Providers {
        PaneProvider calendar;
        PaneProvider reminders;
        PaneProvider microphone;
        PaneProvider accessibility;
    };

    // `opener` must outlive the panes. `requestAccessibilityTrust` asks the desktop to trust
    // the application for accessibility, showing its own dialog.
    PrivacyPanes(WorkspaceOpener& opener, Providers providers,
                 std::function<void()> requestAccessibilityTrust);

    // Each answers whether a page was handed to the desktop.
    bool openCalendarAccess();
    bool openRemindersAccess();
    bool openMicrophoneAccess();
    // Asks for trust first, then opens the page.
    bool openAccessibilityAccess();

private:
    bool openPane(const PaneProvider& provider);

    WorkspaceOpener& opener_;
    Providers providers_;
    std::function<void()> requestAccessibilityTrust_;
};

} // namespace quillmere
