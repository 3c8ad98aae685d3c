#pragma once

namespace quillmere {

// The machine's switches as the control page's model reaches them. The live bridge acts on this
// machine; tests put their own in its place.
class SystemBridge {
public:
    virtual ~SystemBridge() = default;

    // Whether the displays are kept awake.
    virtual bool isCaffeineOn() const = 0;
    // Whether the requested state holds afterwards.
    virtual bool setCaffeine(bool on) = 0;
};

} // namespace quillmere
