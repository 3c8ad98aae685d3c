#pragma once

#include <QWidget>

namespace quillmere {

// A one-point line in the hairline colour: between rows of a card (horizontal) and between the
// sidebar and the content of the settings window (vertical).
class SettingsDivider : public QWidget {
    Q_OBJECT

public:
    explicit SettingsDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
};

} // namespace quillmere
