#pragma once

#include "NotchCore/Input/ScrollPager.h"
#include "NotchCore/Input/ScrollPhaseInference.h"

#include <QPointer>
#include <QRectF>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <optional>

namespace quillmere {

class NotchNavigator;
class Scheduler;

// The notch window's content view: holds the root view, takes pointer input only inside the
// active rectangle (the visible panel and 8 points to each side), turns classic mouse-wheel
// steps that no page used into page turns, and hands keys to the navigator.
class NotchContainerView : public QWidget {
    Q_OBJECT

public:
    explicit NotchContainerView(const QRect& frame, QWidget* parent = nullptr);

    QRectF activeRect() const { return activeRect_; }
    void setActiveRect(const QRectF& rect);
    NotchNavigator* navigator() const;
    void setNavigator(NotchNavigator* navigator);

    // Whether a pointer event at `point` (view coordinates) reaches the view's content.
    bool hitTest(const QPointF& point) const { return activeRect_.contains(point); }

    // Carbon modifier bits of Qt's keyboard modifiers: only Shift, Control, Alt (option) and
    // Meta (command) count.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

signals:
    void activeRectChanged();
    // The right button on the notch or panel, or the Menu key: the application's menu at
    // `globalPos` (none: wherever suits the keyboard).
    void contextMenuRequested(std::optional<QPoint> globalPos);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRectF activeRect_;
    QPointer<NotchNavigator> navigator_;
};

// The notch window: frameless, always on top, on every workspace, never taking focus, with a
// translucent background; it draws nothing itself. While it ignores mouse events, only the
// collapsed notch takes pointer input and every click beside it reaches the windows below.
// Touchpad scrolling passes through the scroll pager first, so that horizontal swipes over the
// open panel turn pages instead of scrolling. It stays up for as long as the program runs: a close
// request from the desktop (a window manager's or a task switcher's) is refused.
class NotchPanel : public QWidget {
    Q_OBJECT

public:
    // `scheduler` (for the end of touchpad gestures) must outlive the window.
    NotchPanel(const QRect& contentRect, Scheduler& scheduler);
    ~NotchPanel() override;

    NotchContainerView* contentView() const { return container_; }
    // Makes `view` the window's content, filling it.
    void setContentView(NotchContainerView* view);

    NotchNavigator* navigator() const;
    void setNavigator(NotchNavigator* navigator);

    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores);

    // Where the window takes pointer input now, in window coordinates.
    QRegion inputRegion() const;

    // One wheel event as the window receives it: through the pager, then to the content.
    void dispatchWheel(const QWheelEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    using Held = std::shared_ptr<QWheelEvent>;

    void applyInputRegion();
    void deliver(const Held& event);
    void endGesture();

    NotchContainerView* container_ = nullptr;
    QPointer<NotchNavigator> navigator_;
    ScrollPager<Held> pager_;
    ScrollPhaseInference phases_;
    Held last_; // the last touchpad event, the model of an inferred end
    bool ignoresMouseEvents_ = true;
};

} // namespace quillmere
