/*
 * Builds a setting row from a SettingsRowText and an optional control. Two factories make a switch
 * or a combo box and wire the user's action to a write callback. The switch writes only on clicked
 * and the picker only on activated, and neither signal comes from changes made in code. That lets
 * setChecked and setCurrent show outside values without writing them back. describeControl copies
 * the title and summary into the control's accessible name and description after every text
 * change.
 */
#include "NotchUI/Settings/SettingsRow.h"

#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsSwitch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace quillmere {

SettingsRow::SettingsRow(const QString& title, const QString& summary, QWidget* control,
                         QWidget* parent)
    : QWidget(parent), text_(new SettingsRowText(title, summary)), control_(control) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(text_, 1);
    // With a null control the row holds only the text, which then takes the full width.
    if (control_) {
        layout->addWidget(control_, 0, Qt::AlignVCenter | Qt::AlignTrailing);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    describeControl();
}

SettingsRow* SettingsRow::toggle(const QString& title, const QString& summary, bool checked,
                                 std::function<void(bool)> write, QWidget* parent) {
    auto* control = new SettingsSwitch;
    control->setChecked(checked);
    // clicked, unlike toggled, fires only for the user's own changes, so setChecked never writes
    // back. The connection's context is the control, so it ends when the control does.
    QObject::connect(control, &SettingsSwitch::clicked, control, [write](bool on) {
        if (write) {
            write(on);
        }
    });
    return new SettingsRow(title, summary, control, parent);
}

SettingsRow* SettingsRow::picker(const QString& title, const QString& summary, const Items& items,
                                 const QVariant& current,
                                 std::function<void(const QVariant&)> write, double width,
                                 QWidget* parent) {
    auto* control = new QComboBox;
    for (const auto& [text, value] : items) {
        control->addItem(text, value);
    }
    // findData gives -1 when current is not among the items, and max turns that into the first
    // item. For example, with items A=1 and B=2, a current of 3 shows A.
    control->setCurrentIndex(std::max(0, control->findData(current)));
    control->setFixedWidth(static_cast<int>(width));
    // The font is set now and again at every appearance change, so the picker's text follows the
    // panel scale.
    const auto restyle = [control] { control->setFont(SettingsLook::titleFont()); };
    restyle();
    followAppearance(control, restyle);
    QObject::connect(control, &QComboBox::activated, control, [control, write](int index) {
        // A negative index is dropped before any item data is read.
        if (write && index >= 0) {
            write(control->itemData(index));
        }
    });
    return new SettingsRow(title, summary, control, parent);
}

SettingsSwitch* SettingsRow::toggleSwitch() const {
    return qobject_cast<SettingsSwitch*>(control_);
}

QComboBox* SettingsRow::picker() const {
    return qobject_cast<QComboBox*>(control_);
}

void SettingsRow::setChecked(bool checked) {
    // Only a real change is applied, so toggled and a repaint don't fire for a state already
    // shown. A row without a switch ignores the call.
    if (auto* control = toggleSwitch(); control && control->isChecked() != checked) {
        control->setChecked(checked);
    }
}

void SettingsRow::setCurrent(const QVariant& value) {
    if (auto* control = picker()) {
        const int index = control->findData(value);
        // An unknown value leaves the selection as it is. The blocker keeps currentIndexChanged
        // quiet for this update, so its listeners don't take it for a user's choice.
        if (index >= 0 && index != control->currentIndex()) {
            const QSignalBlocker quiet(control);
            control->setCurrentIndex(index);
        }
    }
}

void SettingsRow::setTitle(const QString& title) {
    text_->setTitle(title);
    describeControl();
}

void SettingsRow::setSummary(const QString& summary) {
    text_->setSummary(summary);
    describeControl();
}

// Called after every title or summary change, so assistive technology reads the current texts.
void SettingsRow::describeControl() {
    if (control_) {
        control_->setAccessibleName(text_->title());
        control_->setAccessibleDescription(text_->summary());
    }
}

} // namespace quillmere
