#pragma once

#include <QFont>
#include <QString>

namespace quillmere {

// The constants of small upper-case overline labels.
struct Overline {
    static constexpr double size = 10;
    static constexpr double tracking = 1.2;
};

class TextMetrics {
public:
    // Width in points of `text` in the application font of `size` pixels and `weight`, with
    // `tracking` points added between letters. Zero for a size that is not positive. A `family`
    // names the face to measure in instead of the application font's.
    static double width(const QString& text, double size, QFont::Weight weight, double tracking,
                        const QString& family = {});
};

} // namespace quillmere
