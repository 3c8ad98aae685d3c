#pragma once

namespace quillmere {

// How a status line reads: the notification service's state and the speech-model card colour their
// lines by this tone.
struct NotificationStatus {
    enum class Tone { good, warning, bad, quiet };
};

} // namespace quillmere
