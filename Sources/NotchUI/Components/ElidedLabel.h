#pragma once

#include <QColor>
#include <QWidget>

namespace quillmere {

// One line of plain text that gives way to its neighbours: its size hint is the width of its
// whole text (up to `ElidedText::widestLine`), it may be squeezed to nothing (the horizontal policy
// is Ignored until the owner sets another), and shows what does not fit elided (at the end by a
// word, or in the middle, for names that keep their start and their end). Line breaks and tabs show
// as spaces.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    ElidedLabel(const QFont& font, const QColor& color, Qt::TextElideMode mode = Qt::ElideRight,
                QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // The line as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString line() const;

    QString text_;
    QColor color_;
    Qt::TextElideMode mode_;
    // The line as last shaped, kept until the text, the font or the width changes: a label
    // repaints on every frame of the panel's motions, and shaping is most of its cost.
    mutable QString shown_;
    mutable int shownWidth_ = -1;
    // The size hint's width, kept until the text or the font changes: layouts ask for it often.
    mutable int hintWidth_ = -1;
};

} // namespace quillmere
