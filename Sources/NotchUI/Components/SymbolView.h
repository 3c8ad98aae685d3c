#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quillmere {

// One symbol of the symbol table at a fixed size and colour, as a small view that takes no clicks.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& symbol, double size, const QColor& color, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double size_;
    QColor color_;
};

} // namespace quillmere
