#pragma once

namespace quillmere {

// Where a dictation's text goes: the focused text field of the front application, or a new note.
enum class DictationTarget { field, note };

} // namespace quillmere
