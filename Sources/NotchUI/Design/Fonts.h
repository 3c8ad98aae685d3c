#pragma once

#include <QFont>
#include <QString>

namespace quillmere {

// The one type family of the interface. It has light, regular, medium, semibold and bold faces
// and digits of equal width in every face, so numbers that change (clocks, percentages) do not
// jitter. The family comes from the system's fonts (the package list installs it); where it is
// missing the toolkit substitutes a sans-serif face.
class Fonts {
public:
    static QString family();

    // A font of `pixelSize` (rounded, at least 1) and `weight`.
    static QFont font(double pixelSize, QFont::Weight weight);

    // Whether the family is present on this machine.
    static bool isInstalled();
};

} // namespace quillmere
