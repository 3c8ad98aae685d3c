#pragma once

#include <QWidget>

#include <functional>

namespace quillmere {

// A symbol in a fixed-width column, centred, in a colour worked out at every paint so that it
// follows the theme.
class SettingsSymbol : public QWidget {
    Q_OBJECT

public:
    SettingsSymbol(const QString& symbol, double nominalSize, double columnWidth,
                   std::function<QColor()> ink, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setInk(std::function<QColor()> ink);
    QColor color() const { return ink_(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double nominalSize_;
    double columnWidth_;
    std::function<QColor()> ink_;
};

} // namespace quillmere
