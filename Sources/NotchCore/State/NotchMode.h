#pragma once

namespace quillmere {

// What the panel is doing: the bare notch, the notch widened for a live activity, or the open
// panel with its pages.
enum class NotchMode { closed, activity, expanded };

} // namespace quillmere
