#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quillmere {

// Where an application window (settings, welcome, note editor) stood, as kept in the settings:
// "x y width height" in whole pixels. WindowPlacement decides where a kept frame is used again.
class WindowFrame {
public:
    static QString text(const QRect& frame);
    // Four whole numbers of at most 100000 in size, the width and height above zero; none for
    // anything else.
    static std::optional<QRect> parse(const QString& text);

    WindowFrame() = delete;
};

} // namespace quillmere
