#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quillmere {

// Where an application window (settings, welcome, note editor) stood, as kept in the settings:
// "x y width height" in whole pixels. A kept frame is used again only while its title area lies
// on a screen present now, so a window never comes back where it cannot be reached and moved.
class WindowFrame {
public:
    static QString text(const QRect& frame);
    // Four whole numbers of at most 100000 in size, the width and height above zero; none for
    // anything else.
    static std::optional<QRect> parse(const QString& text);
    // Whether the point 10 pixels below the middle of `frame`'s top edge lies in one of
    // `screens` (their available areas).
    static bool isReachable(const QRect& frame, const QList<QRect>& screens);
    // The available areas of the screens present now.
    static QList<QRect> screens();
    // The kept frame when it parses and is reachable on the present screens.
    static std::optional<QRect> restore(const std::optional<QString>& kept);

    WindowFrame() = delete;
};

} // namespace quillmere
