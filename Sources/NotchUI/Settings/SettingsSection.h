#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace quillmere {

class SettingsCard;
class SettingsLabel;
class SettingsNote;

// The column every section of the settings window is drawn in: its header, then cards and notes,
// 18 points apart, leading-aligned and as wide as offered. A section edits settings in place:
// it keeps its widgets and updates them when a value it shows changes, so a field being typed in
// is never rebuilt under the user.
class SettingsSection : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);

    SettingsLabel* header() const { return header_; }
    // Appends `item` (the section takes it) and returns it.
    template <typename Item> Item* add(Item* item) {
        append(item);
        return item;
    }
    // Appends a new empty card and returns it.
    SettingsCard* addCard();
    // Appends a note (a button only with both `action` and `perform`).
    SettingsNote* addNote(const QString& text, const QString& action = {},
                          std::function<void()> perform = {});
    QVBoxLayout* column() const { return column_; }

private:
    void append(QWidget* item);

    QVBoxLayout* column_;
    SettingsLabel* header_;
};

} // namespace quillmere
