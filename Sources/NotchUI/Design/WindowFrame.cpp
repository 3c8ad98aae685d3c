#include "NotchUI/Design/WindowFrame.h"

#include <QStringList>

#include <cstdlib>

namespace quillmere {

namespace {

// Far beyond any real desktop; larger values only come from a damaged file.
constexpr int largest = 100000;
// Four such numbers with their signs and spaces fit easily; longer text is not a frame.
constexpr int longestText = 200;

} // namespace

QString WindowFrame::text(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> WindowFrame::parse(const QString& text) {
    if (text.size() > longestText) {
        return std::nullopt;
    }
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok || std::abs(values[i]) > largest) {
            return std::nullopt;
        }
    }
    if (values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

} // namespace quillmere
