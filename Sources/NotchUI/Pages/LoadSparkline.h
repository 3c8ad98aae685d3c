#pragma once

#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

namespace quillmere {

// The graph of recent processor shares on the load pane, or a waiting line until two shares
// exist. Repaints only when the history changes.
class LoadSparkline : public QWidget {
    Q_OBJECT

public:
    explicit LoadSparkline(QWidget* parent = nullptr);

    void setHistory(const QList<double>& history);
    const QList<double>& history() const { return history_; }
    bool showsPlaceholder() const { return history_.size() < 2; }

    // The line through `values` (at least two) across `size`: the top is 1.3 × the largest
    // value, at least 0.25; each value is 2 points inside the top and bottom edges. A value
    // that is not a number counts as 0. Closed, the path runs down to the bottom edge.
    static QPainterPath curve(const QList<double>& values, const QSizeF& size, bool closed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> history_;
};

} // namespace quillmere
