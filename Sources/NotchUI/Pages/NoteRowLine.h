#pragma once

#include <QFont>
#include <QStaticText>
#include <QString>

#include <array>

class QPainter;

namespace quillmere {

// A line of a note's row (its title or preview): the text cut to the width it is drawn in and
// laid out once for that width, font and text, not at every paint. A row draws its lines at two
// widths, beside the age and beside the remove button while hovered: each keeps its layout.
class NoteRowLine {
public:
    // Draws `text` in `font`, elided to `width`, as drawText in a box of that width and `height`
    // at `topLeft`, aligned to its top left, would.
    void draw(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
              double width, double height);
    // The text drawn at `width`.
    QString shown(const QString& text, const QFont& font, double width);
    // Characters handed to text layouts for this line so far: what its layouts cost.
    qsizetype laidOut() const { return laidOut_; }

private:
    struct Laid {
        QString text;
        QFont font;
        double width = -1;
        QString shown;
        QStaticText line;
        double leading = 0; // below the line, which drawText leaves out of its height
    };
    Laid& at(const QString& text, const QFont& font, double width);

    std::array<Laid, 2> kept_;
    size_t next_ = 0;
    qsizetype laidOut_ = 0;
};

} // namespace quillmere
