#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere {

// FreeType reads a font through a read-only mapping of its file, and drawing a glyph brings the
// pages around it into the program. Once the text on screen is drawn, its glyphs sit in the glyph
// caches and the shaper works from its own copies of the font's tables, so those pages serve only
// glyphs not drawn yet. Given back, they stay in the system's file cache and come back from it,
// with the same bytes, on the next read.
class FontFilePages {
public:
    // Gives back the pages of every font file the program maps read-only and private; returns the
    // bytes of those mappings.
    static std::size_t giveBack();
    // The bytes of those mappings that are in the program's memory now.
    static std::size_t resident();

    // Whether a file is a font that FreeType maps, by its name.
    static bool isFontFile(std::string_view path);
};

} // namespace quillmere
