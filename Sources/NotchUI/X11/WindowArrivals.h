#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace quillmere {

// Tells a window's arrival over the shield from its coming back. A notification daemon draws
// every bubble as a new window of its one client, mapped on top once and maybe restacked as it
// shows: a burst of them is many arrivals, not one program taking the top back. A window that lies
// over the shield again after its arrival (raised or mapped anew once put under) comes back, and
// so does any window that was already there when the shield rose. Memory stays bounded: past
// `keptWindows`, the windows seen are forgotten, and a forgotten one arrives anew at its next map.
class WindowArrivals {
public:
    // Its map, and one restack as it shows.
    static constexpr int arrivingCovers = 2;
    static constexpr std::size_t keptWindows = 4096;

    // `window` was mapped: the first map since the reset is its arrival.
    void mapped(std::uint32_t window);
    // `window` was destroyed or left the root: its id may be a new window's next.
    void gone(std::uint32_t window);
    // `window` was found over the shield, which puts itself above it: whether that is a take-back
    // rather than part of its arrival.
    bool takesBack(std::uint32_t window);
    void reset();

private:
    // Windows mapped since the reset, with the covers each has left as part of its arrival.
    std::unordered_map<std::uint32_t, int> arriving_;
};

} // namespace quillmere
