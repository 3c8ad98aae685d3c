#pragma once

// Settings of the types the file holds as a typed text (`@ByteArray(…)`, `@Rect(…)`, `@Size(…)`,
// `@Point(…)`) or a Qt data stream (`@Variant(…)`): what a table of values to write and read back
// takes in besides its own.
#include <QDateTime>
#include <QLineF>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

namespace quillmere::test {

inline QMap<QString, QVariant> streamedValues() {
    return {
        {QStringLiteral("data"), QByteArray("[{\"a\":1}]\n\0x\xff\x01", 14)},
        {QStringLiteral("rect"), QRect(1, 2, 3, 4)},
        {QStringLiteral("size"), QSize(5, 6)},
        {QStringLiteral("point"), QPoint(7, 8)},
        {QStringLiteral("date"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {QStringLiteral("variant"), QVariant::fromValue(QLineF(1, 2, 3, 4))},
    };
}

} // namespace quillmere::test
