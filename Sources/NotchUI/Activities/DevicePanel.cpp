/*
 * Draws a connected Bluetooth device's panel in two stages. layout() measures every text with the
 * current appearance fonts and spacing and returns rectangles, which paintEvent then fills. Both
 * stages call readings() on device_ separately, and painting pairs the i-th reading with the i-th
 * box. Fonts, paddings and colours come from the shared Appearance at each call, so a layout
 * matches only the appearance and widget size it was computed for; painting therefore recomputes
 * it every time.
 */
#include "NotchUI/Activities/DevicePanel.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Activities/ActivityContent.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quillmere {

namespace {

// Sizes passed here are unscaled bases; Appearance scales the font size, while space() scales
// paddings through a separate density setting.
QFont font(double base, QFont::Weight weight) {
    return Fonts::font(Appearance::shared().fontSize(base), weight);
}

double space(double base) {
    return Appearance::shared().padding(base);
}

QFont nameFont() {
    return font(16, QFont::DemiBold);
}
QFont valueFont() {
    return font(13, QFont::DemiBold);
}
double readingGlyphSize() {
    return Appearance::shared().fontSize(12);
}

QString connectedText() {
    return L10n::text(QStringLiteral("device.connected"), QStringLiteral("Подключено"));
}

QString unknownChargeText() {
    return L10n::text(QStringLiteral("device.unknownCharge"), QStringLiteral("Заряд неизвестен"));
}

// Gives for example "73%". It is measured in readingSize and drawn in paintEvent, so both must
// format the value through this same function.
QString valueText(int percent) {
    return L10n::format(QStringLiteral("device.percent"), QStringLiteral("%1%"),
                        {QString::number(percent)});
}

double textWidth(const QFont& f, const QString& text) {
    return QFontMetricsF(f).horizontalAdvance(text);
}

double fontLineHeight(const QFont& f) {
    return QFontMetricsF(f).height();
}

// One reading's box: its title over a row of the glyph and the value.
QSizeF readingSize(const DevicePanel::Reading& reading) {
    // Width is the wider of the title and the glyph-plus-value row: a 12-point glyph, a 5-point
    // gap and a 30-point value make 47, which beats a 40-point title. Height is one caption line,
    // a 3-point gap, then the taller of the glyph and the value line.
    const double row =
        readingGlyphSize() + space(5) + textWidth(valueFont(), valueText(reading.percent));
    const double width = std::max(textWidth(Typo::caption(), reading.title), row);
    const double height = fontLineHeight(Typo::caption()) + space(3) +
                          std::max(readingGlyphSize(), fontLineHeight(valueFont()));
    return {width, height};
}

} // namespace

DevicePanel::DevicePanel(const BluetoothDeviceInfo& device, QWidget* parent)
    : QWidget(parent), device_(device) {
    // Clicks pass through the panel to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshOnAppearanceChange(this);
}

void DevicePanel::setDevice(const BluetoothDeviceInfo& device) {
    // Geometry and repaint are requested only when the device actually changed.
    if (!(device == device_)) {
        device_ = device;
        updateGeometry();
        update();
    }
}

// Levels on a boundary take the calmer colour: 15 is already warning, and 35 is already primary.
QColor DevicePanel::tint(int percent) {
    const bool dark = Appearance::shared().isDark();
    if (percent < 15) {
        return Palette::color(NotchInk::danger.resolved(dark));
    }
    if (percent < 35) {
        return Palette::color(NotchInk::warning.resolved(dark));
    }
    return Palette::textPrimary();
}

QList<DevicePanel::Reading> DevicePanel::readings(const BluetoothDeviceInfo& device) {
    QList<Reading> out;
    const auto add = [&](const QString& title, int percent) {
        out.append({title, percent, ActivityContent::batterySymbol(percent), tint(percent)});
    };
    // A device reporting both single and left gives only the Left reading. With no level at all
    // the list is empty, and layout shows the unknown-charge note instead.
    if (device.single && !device.left && !device.right) {
        add(L10n::text(QStringLiteral("device.charge"), QStringLiteral("Заряд")), *device.single);
    }
    if (device.left) {
        add(L10n::text(QStringLiteral("device.left"), QStringLiteral("Левый")), *device.left);
    }
    if (device.right) {
        add(L10n::text(QStringLiteral("device.right"), QStringLiteral("Правый")), *device.right);
    }
    if (device.caseLevel) {
        add(L10n::text(QStringLiteral("device.case"), QStringLiteral("Кейс")), *device.caseLevel);
    }
    return out;
}

DevicePanel::Layout DevicePanel::layout() const {
    Layout out;
    const QList<Reading> parts = readings(device_);
    const double gap = space(18);
    const double glyphColumn = Appearance::shared().fontSize(54);
    out.glyphSize = Appearance::shared().fontSize(30);

    // The battery row, or the note that no level is known.
    QList<QSizeF> boxes;
    double rowWidth = 0;
    double rowHeight = 0;
    // With no readings, the battery row is just the note measured in the caption font.
    if (parts.isEmpty()) {
        rowWidth = textWidth(Typo::caption(), unknownChargeText());
        rowHeight = fontLineHeight(Typo::caption());
    } else {
        for (const Reading& part : parts) {
            const QSizeF box = readingSize(part);
            boxes << box;
            rowWidth += box.width();
            rowHeight = std::max(rowHeight, box.height());
        }
        // N boxes need N-1 gaps. For example, boxes of 47, 47 and 50 at unit density give 144 +
        // 2*22 = 188.
        rowWidth += space(22) * (parts.size() - 1);
    }

    // The text column; the name gives way (one line, truncated) when the panel is narrow.
    const double sidePad = space(20);
    // The width left for the text column after both side paddings, the glyph column and the gap;
    // it never goes below zero.
    const double room = std::max(0.0, width() - 2 * sidePad - glyphColumn - gap);
    const double otherWidth = std::max(textWidth(Typo::caption(), connectedText()), rowWidth);
    const double nameWidth =
        std::min(textWidth(nameFont(), device_.name), std::max(room, otherWidth));
    const double columnWidth = std::max(nameWidth, otherWidth);
    // Stacked as name line, a 2-point gap, the status caption, a 2+4-point gap, then the battery
    // row; the offsets below must add the same gaps in the same order.
    const double columnHeight = fontLineHeight(nameFont()) + space(2) +
                                fontLineHeight(Typo::caption()) + space(2) + space(4) + rowHeight;

    const double rowTotal = glyphColumn + gap + columnWidth;
    // The glyph column and the text column are centred together as one block, using half of the
    // width left over.
    const double left = (width() - rowTotal) / 2;
    const double middle = height() / 2.0;
    // The symbol's column is as tall as the text column or the symbol, whichever is taller, and is
    // centred on the same middle.
    const double glyphHeight = std::max(out.glyphSize, columnHeight);
    out.glyphColumn = QRectF(left, middle - glyphHeight / 2, glyphColumn, glyphHeight);

    double y = middle - columnHeight / 2;
    const double x = left + glyphColumn + gap;
    out.name = QRectF(x, y, nameWidth, fontLineHeight(nameFont()));
    y += out.name.height() + space(2);
    out.status =
        QRectF(x, y, textWidth(Typo::caption(), connectedText()), fontLineHeight(Typo::caption()));
    y += out.status.height() + space(2) + space(4);
    // Exactly one of unknownCharge and readings is filled; unknownCharge otherwise stays the empty
    // default, which paintEvent tests.
    if (parts.isEmpty()) {
        out.unknownCharge = QRectF(x, y, rowWidth, rowHeight);
    } else {
        double boxLeft = x;
        for (const QSizeF& box : boxes) {
            out.readings << QRectF(boxLeft, y, box.width(), box.height());
            // Boxes advance by the same 22-point gap that rowWidth counted.
            boxLeft += box.width() + space(22);
        }
    }
    return out;
}

QSize DevicePanel::sizeHint() const {
    return {static_cast<int>(Appearance::shared().panelWidth()),
            static_cast<int>(Appearance::shared().contentHeight(104))};
}

void DevicePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Layout parts = layout();
    const QColor primary = Palette::textPrimary();
    const QColor secondary = Palette::textSecondary();

    SymbolIcon::paint(painter, parts.glyphColumn, device_.symbol(), parts.glyphSize, primary);

    const auto drawLine = [&](const QRectF& box, const QFont& f, const QColor& color,
                              const QString& text) {
        painter.setFont(f);
        painter.setPen(color);
        // The half-point slack keeps a text whose box was sized to its own measured width from
        // being elided by rounding.
        const QString line = ElidedText::elide(text, QFontMetricsF(f), box.width() + 0.5);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    };
    drawLine(parts.name, nameFont(), primary, device_.name);
    drawLine(parts.status, Typo::caption(), secondary, connectedText());
    if (!parts.unknownCharge.isEmpty()) {
        drawLine(parts.unknownCharge, Typo::caption(), Palette::textTertiary(),
                 unknownChargeText());
    }

    const QList<Reading> list = readings(device_);
    // Stops at the shorter of the two lists, so a reading without a box is not drawn.
    for (qsizetype i = 0; i < list.size() && i < parts.readings.size(); ++i) {
        const Reading& reading = list[i];
        const QRectF box = parts.readings[i];
        const double titleHeight = fontLineHeight(Typo::caption());
        drawLine(QRectF(box.left(), box.top(), box.width(), titleHeight), Typo::caption(),
                 secondary, reading.title);
        // Mirrors readingSize: the glyph row starts one caption line plus a 3-point gap below the
        // box top.
        const double rowTop = box.top() + titleHeight + space(3);
        const double rowHeight = box.bottom() - rowTop;
        const double glyph = readingGlyphSize();
        SymbolIcon::paint(painter, QRectF(box.left(), rowTop, glyph, rowHeight), reading.symbol,
                          glyph, reading.tint);
        // The value starts after the glyph and a 5-point gap, as measured in readingSize.
        const double valueLeft = box.left() + glyph + space(5);
        drawLine(QRectF(valueLeft, rowTop, box.right() - valueLeft, rowHeight), valueFont(),
                 primary, valueText(reading.percent));
    }
}

} // namespace quillmere
