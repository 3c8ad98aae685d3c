#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quillmere {

class AnimatedValue;

// Steps several animated values on one timer, all in the same frame. Values that move as one
// (a panel's width, height and corners) then change together, and a view that follows them
// repaints once per frame, never between two of them.
class FrameTicker : public QObject {
    Q_OBJECT

public:
    explicit FrameTicker(QObject* parent = nullptr);

    // `value` is stepped each frame until its animation ends or it is taken off.
    void add(AnimatedValue* value);
    void remove(AnimatedValue* value);
    bool isRunning() const { return timer_.isActive(); }

private:
    void step();

    QTimer timer_;
    QList<QPointer<AnimatedValue>> values_;
};

} // namespace quillmere
