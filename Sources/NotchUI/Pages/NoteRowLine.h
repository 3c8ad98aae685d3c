#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <array>
#include <memory>

class QPainter;

namespace quillmere {

// A line of a note's row (its title or preview): the text cut to the width it is drawn in and
// laid out once for that width, font and text, not at every paint. A row draws its lines at two
// widths, beside the age and beside the remove button while hovered: each keeps its layout.
class NoteRowLine {
public:
    // Draws `text` in `font`, elided to `width`, at `topLeft`, on the baseline that drawText in a
    // box there, aligned to its top left, gives a line of `font` alone: rows, and the age beside
    // a title, line up whatever script a text is in. Glyphs of a taller font the text falls back
    // to (Thai marks above and below) reach past that box and are drawn whole; the row they lie
    // in is what cuts them, and only the box's sides cut a line too wide for it.
    void draw(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
              double width);
    // The text drawn at `width`.
    QString shown(const QString& text, const QFont& font, double width);
    // Characters handed to text layouts for this line so far: what its layouts cost.
    qsizetype laidOut() const { return laidOut_; }

private:
    struct Laid {
        QString text;
        QFont font;
        double width = -1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QString shown;
        std::unique_ptr<QTextLayout> line;
        double ascent = 0; // of `font` alone: where its baseline lies below the top
    };
    Laid& at(const QString& text, const QFont& font, double width,
             Qt::LayoutDirection direction = Qt::LeftToRight);

    std::array<Laid, 2> kept_;
    size_t next_ = 0;
    qsizetype laidOut_ = 0;
};

} // namespace quillmere
