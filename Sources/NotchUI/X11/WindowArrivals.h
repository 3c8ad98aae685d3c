#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace quillmere {

// Tells a window's arrival over the shield from its coming back. A notification daemon draws
// every bubble as a new window of its one client, raised and mapped once and maybe restacked as
// it shows: a burst of them is many arrivals, not one program taking the top back. A window the
// shield has not met before is arriving for its first covers; one that lay on the desktop when the
// shield rose, or lies over it again after its arrival (raised, or mapped anew once put under),
// comes back. Told from what the shield finds over itself, not from the order its events are read
// in: a bubble is often found over it before its map's event has been read. Memory stays bounded:
// past `keptWindows`, the windows whose arrival is over are forgotten first, and a forgotten one
// arrives anew.
class WindowArrivals {
public:
    // A new window's map, and one restack as it shows.
    static constexpr int arrivingCovers = 2;
    static constexpr std::size_t keptWindows = 4096;

    // `window` lay on the desktop when the shield rose: it has arrived already.
    void there(std::uint32_t window);
    // `window` was destroyed or left the root: its id may be a new window's next.
    void gone(std::uint32_t window);
    // `window` was found over the shield, which puts itself above it: whether that is a take-back
    // rather than part of its arrival.
    bool takesBack(std::uint32_t window);
    void reset();

private:
    // Makes room for one more window.
    void makeRoom();

    // The windows met since the reset, with the covers each has left as part of its arrival.
    std::unordered_map<std::uint32_t, int> met_;
};

} // namespace quillmere
