#include "NotchUI/Design/AlertBox.h"

#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Design/WindowChrome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace quillmere {

namespace {

// Each button carries its place in the caller's list, since titles need not differ.
constexpr const char* indexProperty = "alertButtonIndex";

} // namespace

std::unique_ptr<QMessageBox> AlertBox::make(const AlertContent& content, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QApplication::applicationDisplayName());
    // The program's own type, as in its other windows; its labels and buttons inherit it.
    box->setFont(Typo::body());
    // The texts are the program's, with names and paths in them: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(content.message);
    box->setInformativeText(content.informative);
    // The message stands out above its explanation. (A style sheet would do the same, but it
    // gives every child the style's own palette back.)
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setFont(Typo::bodyStrong());
    }
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    // The program's own icon, sharp at the screen's pixel density.
    box->setIconPixmap(AppStyle::applicationIcon().pixmap(QSize(64, 64), box->devicePixelRatio()));
    QPushButton* head = nullptr;
    QPushButton* last = nullptr;
    for (qsizetype i = 0; i < content.buttons.size(); ++i) {
        // The desktop style orders buttons by role: accept (or destructive) for the first,
        // reject for the rest keeps the caller's order.
        const auto first =
            content.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole;
        const auto role = i == 0 ? first : QMessageBox::RejectRole;
        last = box->addButton(content.buttons.at(i), role);
        last->setProperty(indexProperty, int(i));
        if (i == 0) {
            head = last;
        }
    }
    if (QPushButton* preferred = content.destructive ? last : head) {
        box->setDefaultButton(preferred);
    }
    if (last) {
        box->setEscapeButton(last);
    }
    // The look and room of the application's windows; set last, so that it reaches the buttons
    // too and the layout is the final one.
    WindowChrome::applyToMessageBox(box.get());
    return box;
}

QAbstractButton* AlertBox::button(const QMessageBox& box, int index) {
    for (QAbstractButton* one : box.buttons()) {
        bool ok = false;
        if (one->property(indexProperty).toInt(&ok) == index && ok) {
            return one;
        }
    }
    return nullptr;
}

int AlertBox::answer(const QMessageBox& box) {
    const QAbstractButton* chosen = box.clickedButton();
    if (!chosen) {
        return -1;
    }
    bool ok = false;
    const int index = chosen->property(indexProperty).toInt(&ok);
    return ok ? index : -1;
}

} // namespace quillmere
