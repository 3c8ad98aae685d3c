#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quillmere {

// A rounded card that groups rows: a vertical column, 12 points between items, 14 points of
// padding, on the card fill with a hairline border (radius 12, line width 0.6). As wide as
// offered; as high as its content.
class SettingsCard : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(QWidget* parent = nullptr);

    // Appends `item` (the card takes it).
    void addWidget(QWidget* item);
    // Appends a hairline divider between rows.
    void addDivider();
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

} // namespace quillmere
