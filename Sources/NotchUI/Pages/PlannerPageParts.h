#pragma once

#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/NotchColor.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace quillmere {

class AnimatedValue;
class PlannerPage;

// Small pieces the calendar and planner pages share. Titles and list names come from other
// programs' files, so they are drawn and shown as plain text only.
namespace PlannerParts {

// A text for one line: every kind of line break (and tab) becomes a space.
QString oneLine(const QString& text);

// `from` moved `share` of the way to `to`; exactly the end colours at 0 and 1, so a view at rest
// paints the same as without the animation.
QColor mix(const QColor& from, const QColor& to, double share);

// A tooltip that shows `text` literally on one line, however HTML-like it looks; empty for an
// empty text (no tooltip).
QString plainToolTip(const QString& text);

// A one-line plain text shaped once and drawn as often as needed, where QPainter::drawText with a
// rectangle, vertical centring and one line would put it: a repaint does not shape it again.
class LaidText {
public:
    LaidText() = default;
    LaidText(const QString& text, const QFont& font);

    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    // The natural advance.
    double width() const { return width_; }
    // `horizontal`: Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight within `rect`.
    void draw(QPainter& painter, const QRectF& rect,
              Qt::Alignment horizontal = Qt::AlignLeft) const;

private:
    QString text_;
    QFont font_;
    QStaticText laid_;
    double width_ = 0;
    double height_ = 0;
};

// The day that holds a moment in the user's zone, remembered: a clock that moves within one day
// asks the calendar nothing. A moment the calendar cannot place is a day of its own.
class DayMemo {
public:
    struct Day {
        QString zone;
        Date start = 0;
        Date next = 0;
        friend bool operator==(const Day&, const Day&) = default;
    };
    const Day& at(Date now);

private:
    Day day_;
};

// A coloured capsule: a dot, the title and an optional detail, 7 points in from the sides and 3
// from top and bottom, on the colour at 22 %.
struct Capsule {
    QString title;
    NotchColor color;
    std::optional<QString> detail;

    QSizeF size() const;
    // Draws the capsule at its natural size with its top left at `origin`; a title that does not
    // fit into `maxWidth` is elided (the detail never is).
    void paint(QPainter& painter, QPointF origin, double maxWidth = 1e9) const;
};

// A centred block in place of a list: an optional symbol, a title and an optional hint that
// wraps, all drawn from the tokens when painted.
class Placeholder : public QWidget {
public:
    Placeholder(QString symbol, QString title, QString hint, double spacing,
                QWidget* parent = nullptr);
    void set(QString symbol, QString title, QString hint);
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    QString hint_;
    double spacing_;
};

// One small line under a list, centred (it says that items were left out); hidden while it has
// no text.
class FootLine : public QWidget {
public:
    explicit FootLine(QWidget* parent = nullptr);
    void set(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The foot line's text for items left out over the limit of each calendar (`events`) or list.
QString leftOutText(bool events);

} // namespace PlannerParts

// An item of a planner list (a header, a task row, a focus block, a hint): placed by its list,
// fading in and out as it comes and goes.
class PlannerListItem : public QWidget {
    Q_OBJECT

public:
    PlannerListItem(const PlannerPage& page, QWidget* parent);

    // 0 while it has not come in or has gone, 1 at rest.
    double presence() const;
    double top() const;
    bool isMoving() const;
    bool isLeaving() const { return leaving_; }

    // Moves the item's top edge to `y`; the first placement never animates.
    void place(int y, bool animated);
    void appear(bool animated);
    // Fades out, then deletes itself; it takes no clicks meanwhile.
    // `gone` runs once it has faded out.
    void leave(bool animated, std::function<void()> gone);

signals:
    // A move or fade that was under way has come to rest (not sent for a leaving item).
    void settled();

protected:
    // The painter's opacity for the item's presence.
    void applyPresence(QPainter& painter) const;

private:
    void finishLeaving();

    AnimatedValue* presence_;
    AnimatedValue* top_;
    bool placed_ = false;
    bool leaving_ = false;
    std::function<void()> gone_;
};

// A planner list's column: its items top down, `spacing` apart, each as high as it asks at the
// column's width. Items that leave keep their place while they fade out; the column stays high
// enough to show them.
class PlannerListColumn final : public QWidget {
public:
    PlannerListColumn();

    // Every widget of `order` is a PlannerListItem.
    void arrange(const QList<QWidget*>& order, int spacing, bool animated);
    // Where each item of the last arrangement ends, with the gap below it.
    const std::vector<int>& lineEnds() const { return ends_; }
    // Runs after every arrangement.
    std::function<void()> onArranged;
    // Takes up a leaving item that is gone.
    void fit();
    // Items still fading out after they left the list.
    QList<QWidget*> leavingItems() const;

    QSize sizeHint() const override { return {200, height_}; }
    QSize minimumSizeHint() const override { return {0, height_}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> order_;
    std::vector<int> ends_;
    int spacing_ = 0;
    int listHeight_ = 0;
    int height_ = 0;
};

} // namespace quillmere
