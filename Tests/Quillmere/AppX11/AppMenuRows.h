#pragma once

namespace quillmere::test {

// Where the application menu's items lie in its window (their rows' middles, in pixels from its
// top): the panel item and the nine pages come first, then these.
struct AppMenuRows {
    static constexpr int standby = 234;
    static constexpr int settings = 256;
    static constexpr int setup = 278;
    static constexpr int quit = 324;
};

} // namespace quillmere::test
