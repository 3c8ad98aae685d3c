#pragma once

namespace quillmere {

// The length tokens, in points, each derived from a base through the scaling of `Appearance`
// (padding by density, heights by scale and density, radii by corner style and scale).
class Metric {
public:
    static double hPad();
    static double vPad();
    static double rowGap();
    static double tileHeight();
    static double sliderRowHeight();
    static double sliderTrackHeight();
    static double statusStripHeight();
    static double eventBarHeight();
    static double shelfThumbHeight();
    static double toolbarHeight();
    static double artworkSize();
    static double tileRadius();
    static double chipRadius();
    static double panelCardRadius();
    // Fixed: cards keep their radius under every setting.
    static double cardRadius();
    static double calcDisplayWidth();
};

} // namespace quillmere
