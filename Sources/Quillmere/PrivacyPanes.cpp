/*
 * Maps each permission to a provider that may name a settings page, and hands a named page to the
 * workspace opener. All four public calls go through openPane; accessibility first asks for trust.
 */
#include "Quillmere/PrivacyPanes.h"

#include "Quillmere/WorkspaceOpener.h"

namespace quillmere {

PrivacyPanes::PrivacyPanes(WorkspaceOpener& opener, Providers providers,
                           std::function<void()> requestAccessibilityTrust)
    : opener_(opener), providers_(std::move(providers)),
      requestAccessibilityTrust_(std::move(requestAccessibilityTrust)) {}

bool PrivacyPanes::openCalendarAccess() {
    return openPane(providers_.calendar);
}

bool PrivacyPanes::openRemindersAccess() {
    return openPane(providers_.reminders);
}

bool PrivacyPanes::openMicrophoneAccess() {
    return openPane(providers_.microphone);
}

bool PrivacyPanes::openAccessibilityAccess() {
    // The trust request runs even when no page is named, so the desktop's own dialog can still
    // appear while openPane returns false.
    if (requestAccessibilityTrust_) {
        requestAccessibilityTrust_();
    }
    return openPane(providers_.accessibility);
}

bool PrivacyPanes::openPane(const PaneProvider& provider) {
    if (!provider) {
        return false;
    }
    const std::optional<QUrl> pane = provider();
    // A page that cannot be formed is skipped without a word.
    if (!pane || !pane->isValid() || pane->isEmpty()) {
        return false;
    }
    opener_.open(*pane);
    return true;
}

} // namespace quillmere
