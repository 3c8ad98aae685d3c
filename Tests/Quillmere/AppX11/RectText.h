#pragma once

#include <QRect>
#include <QString>

#include <string>

namespace quillmere::test {

// A rectangle as X11 tools print a geometry: WIDTHxHEIGHT+X+Y.
inline std::string rectText(const QRect& rect) {
    return QStringLiteral("%1x%2+%3+%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y())
        .toStdString();
}

} // namespace quillmere::test
