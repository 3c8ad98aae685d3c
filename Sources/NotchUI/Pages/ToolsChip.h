#pragma once

#include <QAbstractButton>
#include <QString>

namespace quillmere {

class AnimatedValue;

// A tab chip of the tools page: symbol and title on a capsule that fills with the accent
// colour while its tab is selected. The fill moves with the subtle motion.
class ToolsChip : public QAbstractButton {
    Q_OBJECT

public:
    ToolsChip(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected, bool animated);
    bool isSelected() const { return selected_; }
    // How far the selected look has come, 0...1.
    double selection() const;
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    bool selected_ = false;
    AnimatedValue* selection_;
};

} // namespace quillmere
