#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace quillmere {

// A row of symbols and texts side by side: the label of a pill button. Measured and painted in
// one place, so that a control that draws such a label itself (a cross-fade between two) lays it
// out exactly as the button does.
class PartsRow {
public:
    // A symbol (drawn at the font's pixel size) or a text.
    struct Part {
        QString symbol;
        QString text;
        QFont font;
        QColor color;
        friend bool operator==(const Part&, const Part&) = default;
    };

    static double partWidth(const Part& part);
    // Width and height of the row, its parts `spacing` apart.
    static QSizeF size(const QList<Part>& parts, double spacing);
    // Paints the row centred across `frame`, each part as tall as the frame.
    static void paint(QPainter& painter, const QRectF& frame, const QList<Part>& parts,
                      double spacing);

    PartsRow() = delete;
};

} // namespace quillmere
