#pragma once

#include <QImage>
#include <QList>

#include <algorithm>
#include <optional>

namespace quillmere::test {

// Which page the open panel shows, read off its page dots: the bottom-most row of equal dots
// with one wide dot among them; the wide one's place is the page's.
inline std::optional<int> markedPage(const QImage& panel) {
    const auto lit = [](QRgb pixel) {
        return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) > 60;
    };
    for (int y = panel.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(panel.constScanLine(y));
        QList<int> widths;
        for (int x = 0; x < panel.width();) {
            if (!lit(line[x])) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < panel.width() && lit(line[x])) {
                ++x;
            }
            widths.append(x - start);
        }
        if (widths.size() < 3) {
            continue;
        }
        const auto widest = std::max_element(widths.begin(), widths.end());
        const int index = int(widest - widths.begin());
        QList<int> others = widths;
        others.removeAt(index);
        const auto [narrowest, broadest] = std::minmax_element(others.begin(), others.end());
        if (*broadest - *narrowest <= 1 && *widest >= 2 * *broadest) {
            return index;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::test
