/*
 * Lays a wrapping summary label and an optional push button side by side in a row without margins.
 * The button exists only after setAction gets both a title and a callback. It carries the note's
 * text as its accessible description, and setText keeps that description in step with the label.
 */
#include "NotchUI/Settings/SettingsNote.h"

#include "NotchUI/Settings/SettingsLabel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quillmere {

SettingsNote::SettingsNote(const QString& text, const QString& action,
                           std::function<void()> perform, QWidget* parent)
    : QWidget(parent), label_(SettingsLabel::summary(text)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Stretch 1 gives the label all the spare width, so the button keeps its own size.
    layout->addWidget(label_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAction(action, std::move(perform));
}

QString SettingsNote::text() const {
    return label_->text();
}

void SettingsNote::setText(const QString& text) {
    label_->setText(text);
    if (button_) {
        button_->setAccessibleDescription(text);
    }
}

void SettingsNote::setAction(const QString& action, std::function<void()> perform) {
    // The old button is deleted first, so a second call replaces the button rather than adding
    // one; deleting null does nothing.
    delete button_;
    button_ = nullptr;
    perform_ = std::move(perform);
    if (action.isEmpty() || !perform_) {
        return;
    }
    button_ = new QPushButton(action, this);
    button_->setAccessibleName(action);
    button_->setAccessibleDescription(label_->text());
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The font of the other buttons of the window, not the note's smaller one.
    connect(button_, &QPushButton::clicked, this, [this] {
        // perform_ is read at click time, so the callback called is always the one stored most
        // recently.
        if (perform_) {
            perform_();
        }
    });
    // Index 1 places the button straight after the label, which is always at index 0.
    static_cast<QHBoxLayout*>(layout())->insertWidget(1, button_, 0, Qt::AlignVCenter);
}

} // namespace quillmere
