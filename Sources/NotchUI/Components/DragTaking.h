#pragma once

class QWidget;

namespace quillmere {

// Controls that follow the pointer while the button is down (sliders) mark themselves, so that
// whoever turns drags into gestures leaves a press that began on them alone.
class DragTaking {
public:
    static void mark(QWidget* control);
    // Whether `widget`, or one of its parents below `top`, is such a control.
    static bool takesDrags(const QWidget* widget, const QWidget* top);
};

} // namespace quillmere
