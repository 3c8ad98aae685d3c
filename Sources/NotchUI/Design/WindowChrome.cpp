#include "NotchUI/Design/WindowChrome.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AppStyle.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace quillmere {

void WindowChrome::apply(QWidget* window) {
    if (!window) {
        return;
    }
    // A see-through window shows what lies behind it only under a compositor; without one it
    // keeps whatever was drawn before. Turning the translucent attribute off leaves the
    // no-background one it set, so both are cleared.
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    window->setAutoFillBackground(true);
    window->setPalette(AppStyle::palette());
}

void WindowChrome::applyToMessageBox(QMessageBox* box) {
    if (!box) {
        return;
    }
    if (QLayout* layout = box->layout()) {
        layout->setContentsMargins(messageMargin, messageMargin, messageMargin, messageMargin - 4);
        layout->setSpacing(12);
    }
    // The box sizes itself to its labels' minimum: a floor keeps short texts from squeezing it.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
            label->setMinimumWidth(messageWidth);
        }
    }
    apply(box);
}

void WindowChrome::follow(QWidget* window) {
    apply(window);
    QPointer<QWidget> weak(window);
    Appearance::shared().observe([weak] {
        if (weak) {
            apply(weak.data());
        }
    });
}

} // namespace quillmere
