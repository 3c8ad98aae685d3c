#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QAbstractButton;

namespace quillmere {

// What the open panel shows when every module is off: a switch symbol, a sentence saying the
// notch has nothing to show, and a button that opens the settings.
class EmptyPagesHint : public QWidget {
    Q_OBJECT

public:
    // `onOpenSettings` may be empty: the button then does nothing.
    explicit EmptyPagesHint(std::function<void()> onOpenSettings, QWidget* parent = nullptr);

    void setOnOpenSettings(std::function<void()> onOpenSettings) {
        onOpenSettings_ = std::move(onOpenSettings);
    }

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }
    QAbstractButton* button() const { return button_; }
    // The symbol's size in points by the panel scale.
    static double symbolSize();

private:
    void restyle();

    std::function<void()> onOpenSettings_;
    QLabel* symbol_;
    QLabel* text_;
    QAbstractButton* button_;
};

} // namespace quillmere
