#pragma once

#include <QString>

#include <cstdint>

namespace quillmere {

// One audio output device as the control page lists it.
struct AudioOutput {
    std::uint32_t id = 0; // the audio system's device identifier
    QString name;
    bool isDefault = false;      // the default output when the list was read
    std::uint32_t transport = 0; // four-character transport code; 0 when unknown

    // Transport codes of the devices we tell apart.
    static constexpr std::uint32_t code(const char (&text)[5]) {
        return (std::uint32_t(std::uint8_t(text[0])) << 24) |
               (std::uint32_t(std::uint8_t(text[1])) << 16) |
               (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
    }

    // A name short enough for a tile: the whole name when short, else a telling word of it.
    QString shortName() const;
    QString symbol() const;

    friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

} // namespace quillmere
