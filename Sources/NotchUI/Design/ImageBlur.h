#pragma once

class QImage;

namespace quillmere {

// A blur close to a Gaussian: three passes of a box blur in each direction over every channel of
// a premultiplied ARGB image. `radius` is the box's half-width in pixels; the result's deviation
// is about radius × 1.1. Images of other formats are converted first.
class ImageBlur {
public:
    static void blur(QImage& image, int radius);
};

} // namespace quillmere
