#pragma once

#include <QAbstractButton>

namespace quillmere {

// An on/off switch: a capsule in the accent colour when on, in the track shade when off, with a
// round knob that sits at the end of its state. Space and a click toggle it; `toggled` reports
// the user's changes and `setChecked` ones alike, so the owner writes on `clicked`.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    // The mini size, for switches inside a list.
    void setMini(bool mini);
    bool isMini() const { return mini_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QSizeF trackSize() const;

    bool mini_ = false;
};

} // namespace quillmere
