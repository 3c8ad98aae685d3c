/*
 * Blurs an image in place with a running-sum box filter, applied three times along the rows and
 * then along the columns.
 */
#include "NotchUI/Design/ImageBlur.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace quillmere {

void ImageBlur::blur(QImage& image, int radius) {
    if (radius < 1 || image.isNull()) {
        return;
    }
    // Premultiplied ARGB32 gives four bytes per pixel, which `at` and the channel loops rely on.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image.width();
    const int h = image.height();
    const int span = 2 * radius + 1;
    // A scratch copy of one row or column, four ints per pixel, sized for the longer side so that
    // both directions fit.
    std::vector<int> line(size_t(std::max(w, h)) * 4);
    // One pass over `count` lines of `length` pixels, `step` pixels apart within a line and
    // `stride` pixels between lines.
    auto* base = reinterpret_cast<uchar*>(image.bits());
    const qsizetype rowBytes = image.bytesPerLine();
    const auto at = [&](int x, int y) { return base + y * rowBytes + 4 * x; };
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j) {
                const uchar* pixel = horizontal ? at(j, i) : at(i, j);
                for (int c = 0; c < 4; ++c) {
                    line[size_t(j) * 4 + c] = pixel[c];
                }
            }
            int sum[4] = {0, 0, 0, 0};
            // The window of pixel 0 covers pixels 0...radius, and pixels past either end count as
            // zero while the divisor stays `span`. So with radius 2, pixel 0 becomes the sum of
            // pixels 0...2 divided by 5.
            for (int j = 0; j <= radius && j < length; ++j) {
                for (int c = 0; c < 4; ++c) {
                    sum[c] += line[size_t(j) * 4 + c];
                }
            }
            for (int j = 0; j < length; ++j) {
                uchar* pixel = horizontal ? at(j, i) : at(i, j);
                // After pixel j is written, the sum slides: pixel j+radius+1 enters and pixel
                // j-radius leaves. Reading from `line` rather than the image keeps pixels already
                // written out of later sums.
                const int out = j - radius;
                const int in = j + radius + 1;
                for (int c = 0; c < 4; ++c) {
                    pixel[c] = uchar(sum[c] / span);
                    sum[c] += (in < length ? line[size_t(in) * 4 + c] : 0) -
                              (out >= 0 ? line[size_t(out) * 4 + c] : 0);
                }
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

} // namespace quillmere
