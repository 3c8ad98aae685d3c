/*
 * Marks a control with a dynamic Qt property and looks for it on a widget and its parents,
 * stopping before `top`.
 */
#include "NotchUI/Components/DragTaking.h"

#include <QWidget>

namespace quillmere {

namespace {

constexpr const char* takesDragsProperty = "quillmereTakesDrags";

} // namespace

void DragTaking::mark(QWidget* control) {
    if (control) {
        control->setProperty(takesDragsProperty, true);
    }
}

bool DragTaking::takesDrags(const QWidget* widget, const QWidget* top) {
    // `top` itself is never checked; a null `top` walks up to the root.
    for (const QWidget* at = widget; at && at != top; at = at->parentWidget()) {
        if (at->property(takesDragsProperty).toBool()) {
            return true;
        }
    }
    return false;
}

} // namespace quillmere
