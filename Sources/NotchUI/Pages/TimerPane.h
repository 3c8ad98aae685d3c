#pragma once

#include <QList>
#include <QWidget>

namespace quillmere {

class GlyphButton;
class PillButton;
class TimerDial;
class TimerService;

// The timer tab of the tools page: the ring dial, and beside it the controls (start or pause,
// a minute more, a minute less, stop), four preset lengths and the pomodoro button. It keeps
// nothing: it draws the service's published state and every button acts on the service. The
// service publishes on every tick of a running timer, and only the dial repaints then.
class TimerPane : public QWidget {
    Q_OBJECT

public:
    explicit TimerPane(TimerService& service, QWidget* parent = nullptr);

    // Whether changes move with the motion tokens; off while the pane is not on screen, so
    // nothing animates unseen.
    void setAnimated(bool animated);

    // The preset lengths, in seconds.
    static QList<double> presets();

    TimerDial* dial() const { return dial_; }
    GlyphButton* playButton() const { return play_; }
    GlyphButton* plusButton() const { return plus_; }
    GlyphButton* minusButton() const { return minus_; }
    GlyphButton* stopButton() const { return stop_; }
    QList<PillButton*> presetButtons() const { return presets_; }
    PillButton* pomodoroButton() const { return pomodoro_; }
    QWidget* heading() const { return heading_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void restyle();
    void layoutChildren();
    void showInfo();
    void showRounds();

    TimerService& service_;
    bool animated_ = true;
    TimerDial* dial_ = nullptr;
    GlyphButton* play_ = nullptr;
    GlyphButton* plus_ = nullptr;
    GlyphButton* minus_ = nullptr;
    GlyphButton* stop_ = nullptr;
    QWidget* heading_ = nullptr;
    QList<PillButton*> presets_;
    PillButton* pomodoro_ = nullptr;
};

} // namespace quillmere
