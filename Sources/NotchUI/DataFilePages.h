#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere {

// Data the program maps from files to read while it sets something up, and whose pages it then
// no longer needs, since what was built from them holds its own copy:
//   - font files: FreeType maps them, and drawing a glyph brings the pages around it in; once the
//     text on screen is drawn, its glyphs sit in the glyph caches and the shaper works from its
//     own copies of the layout tables, so the pages serve only glyphs not drawn yet;
//   - ICU's data: calendars, date formats and plural rules copy what they read when they are
//     made, so its pages serve only the next one made.
// Given back while the program idles, the pages stay in the system's file cache and come back from
// it, with the same bytes, on the next read.
class DataFilePages {
public:
    // Gives back the pages of that data; returns the bytes looked at.
    static std::size_t giveBack();
    // The bytes of that data that are in the program's memory now.
    static std::size_t resident();

    // Whether a mapped file is a font file, by its name.
    static bool isFontFile(std::string_view path);
};

} // namespace quillmere
