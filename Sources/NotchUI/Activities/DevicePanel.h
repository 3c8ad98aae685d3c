#pragma once

#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace quillmere {

// The open panel's view of a newly connected Bluetooth device: its symbol, its name, the word
// "Подключено" and one battery reading per part (left and right earbud, case, or the single
// battery). Drawn on the open panel, so its colours follow the theme; its sizes follow the panel
// scale (fonts) and the density (spacing).
class DevicePanel : public QWidget {
    Q_OBJECT

public:
    // One battery reading.
    struct Reading {
        QString title;
        int percent = 0;
        QString symbol; // battery glyph by level
        QColor tint;    // of the glyph

        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // Where the parts go, for a panel of a given size.
    struct Layout {
        QRectF glyphColumn; // the device symbol is centred in it
        double glyphSize = 0;
        QRectF name;
        QRectF status;
        QList<QRectF> readings; // one box per reading: title above, glyph and value below
        QRectF unknownCharge;   // the "no level" text, when there is no reading
    };

    explicit DevicePanel(const BluetoothDeviceInfo& device, QWidget* parent = nullptr);

    const BluetoothDeviceInfo& device() const { return device_; }
    void setDevice(const BluetoothDeviceInfo& device);

    // The readings in order: the single battery (only without earbud levels), left, right, case.
    static QList<Reading> readings(const BluetoothDeviceInfo& device);
    // The battery glyph's colour for a level: danger below 15, warning below 35, else the
    // primary text colour.
    static QColor tint(int percent);

    Layout layout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BluetoothDeviceInfo device_;
};

} // namespace quillmere
