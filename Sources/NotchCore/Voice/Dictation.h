#pragma once

namespace quillmere {

// The dictation controller's vocabulary that the rest of the application shares.
class Dictation {
public:
    // Where a session's text goes: the focused text field of the front application, or a new
    // note.
    enum class Target { field, note };
};

} // namespace quillmere
