#pragma once

#include "NotchUI/Design/AlertContent.h"

#include <memory>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace quillmere {

// The one builder of the program's alerts and confirmations, so that every one of them looks
// like the program: its type with the message bold above the explanation, its own icon, the
// look and room of its windows, and the buttons in the caller's order.
class AlertBox {
public:
    // The box, not yet shown, a window of `parent`'s (none: a window of its own). The first
    // button is the default (the last where the content is destructive); the last answers
    // Escape and the window's close button.
    static std::unique_ptr<QMessageBox> make(const AlertContent& content,
                                             QWidget* parent = nullptr);

    // The button at `index` of the content's buttons (the box lists them by role), or null.
    static QAbstractButton* button(const QMessageBox& box, int index);
    // The index in the content's buttons of the one that closed `box`, or -1 when none did.
    static int answer(const QMessageBox& box);

    AlertBox() = delete;
};

} // namespace quillmere
