#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace quillmere {

class SettingsLabel;

// A small secondary note (11, wrapping) with an optional small push button after it. The button
// is there only when both its title and its action are given.
class SettingsNote : public QWidget {
    Q_OBJECT

public:
    SettingsNote(const QString& text, const QString& action = {},
                 std::function<void()> perform = {}, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // Replaces the button; no button unless both are given.
    void setAction(const QString& action, std::function<void()> perform);

    SettingsLabel* label() const { return label_; }
    // The button, or null when the note has none.
    QPushButton* button() const { return button_; }

private:
    SettingsLabel* label_;
    QPushButton* button_ = nullptr;
    std::function<void()> perform_;
};

} // namespace quillmere
