#pragma once

namespace quillmere {

// What the user asks the player to do.
struct MediaCommand {
    enum class Kind { seek, playPause, next, previous, toggleShuffle, toggleLike };

    Kind kind = Kind::playPause;
    double position = 0; // seconds; only for `seek`

    static MediaCommand seek(double seconds) { return {Kind::seek, seconds}; }
    static MediaCommand playPause() { return {Kind::playPause}; }
    static MediaCommand next() { return {Kind::next}; }
    static MediaCommand previous() { return {Kind::previous}; }
    static MediaCommand toggleShuffle() { return {Kind::toggleShuffle}; }
    static MediaCommand toggleLike() { return {Kind::toggleLike}; }
};

} // namespace quillmere
