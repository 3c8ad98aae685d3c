#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

#include <functional>

class QComboBox;

namespace quillmere {

class SettingsRowText;
class SettingsSwitch;

// One setting: its two-line label, a flexible space and the control at the trailing edge. The
// control gets the title as its accessible name and the summary as its description.
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    using Items = QList<QPair<QString, QVariant>>;

    SettingsRow(const QString& title, const QString& summary, QWidget* control,
                QWidget* parent = nullptr);

    // A switch showing `checked`; a click calls `write` with the new state.
    static SettingsRow* toggle(const QString& title, const QString& summary, bool checked,
                               std::function<void(bool)> write, QWidget* parent = nullptr);
    // A picker of `width` points over `items` (title, value) showing the item whose value is
    // `current`; a choice by the user calls `write` with the chosen value.
    static SettingsRow* picker(const QString& title, const QString& summary, const Items& items,
                               const QVariant& current, std::function<void(const QVariant&)> write,
                               double width = 160, QWidget* parent = nullptr);

    SettingsRowText* text() const { return text_; }
    QWidget* control() const { return control_; }
    // The control as a switch or a picker; null when it is something else.
    SettingsSwitch* toggleSwitch() const;
    QComboBox* picker() const;

    // Shows a new state without writing anything.
    void setChecked(bool checked);
    // Selects the item with `value` without writing anything.
    void setCurrent(const QVariant& value);

    void setTitle(const QString& title);
    void setSummary(const QString& summary);

private:
    void describeControl();

    SettingsRowText* text_;
    QWidget* control_;
};

} // namespace quillmere
