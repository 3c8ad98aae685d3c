#pragma once

#include <QImage>
#include <QList>

#include <optional>

namespace quillmere::test {

// Where the application menu's items lie in a picture of it (their rows' middles, from its
// top), read off its three separators whatever the style's row heights: the panel item and the
// pages, then the standby screen, the settings and the welcome window, then about and quit.
struct AppMenuRows {
    int standby = 0;
    int settings = 0;
    int setup = 0;
    int about = 0;
    int quit = 0;

    static std::optional<AppMenuRows> read(const QImage& menu) {
        // A separator is a thin line whose middle half is one colour, with the background three
        // lines above and below it (an item's text is never one colour there).
        const int from = menu.width() / 4;
        const int to = menu.width() * 3 / 4;
        const auto uniform = [&](int y) {
            const QRgb first = menu.pixel(from, y);
            for (int x = from; x < to; ++x) {
                if (menu.pixel(x, y) != first) {
                    return false;
                }
            }
            return true;
        };
        QList<int> separators;
        for (int y = 3; y < menu.height() - 4; ++y) {
            const QRgb background = menu.pixel(from, y - 3);
            if (uniform(y) && uniform(y - 3) && uniform(y + 3) &&
                menu.pixel(from, y) != background && menu.pixel(from, y + 3) == background &&
                (separators.isEmpty() || y > separators.last() + 3)) {
                separators.append(y);
            }
        }
        if (separators.size() != 3) {
            return std::nullopt;
        }
        const int top = separators[1];
        const int third = (separators[2] - top) / 3;
        const int last = menu.height() - separators[2];
        return AppMenuRows{top + third / 2, top + third + third / 2, top + 2 * third + third / 2,
                           separators[2] + last / 4, separators[2] + last * 3 / 4};
    }
};

} // namespace quillmere::test
