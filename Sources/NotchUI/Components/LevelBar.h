#pragma once

#include <QWidget>

namespace quillmere {

class AnimatedValue;

// The input level meter of a dictation: a capsule 4 points high across the available width,
// filled in the accent colour up to the level (0...1; a level that is not finite counts as 0),
// moving linearly over 0.08 s to a new level.
class LevelBar : public QWidget {
    Q_OBJECT

public:
    explicit LevelBar(QWidget* parent = nullptr);

    float level() const { return level_; }
    void setLevel(float level);
    // The filled share now, while it moves.
    double shownLevel() const;

    QSize sizeHint() const override { return {40, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0;
    AnimatedValue* shown_;
};

} // namespace quillmere
