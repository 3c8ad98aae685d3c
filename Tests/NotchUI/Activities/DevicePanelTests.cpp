/*
 * Tests the device panel of a Bluetooth device. It checks the readings it builds per battery part
 * (label, percent, battery symbol, tint), the level thresholds in dark and light appearances, and
 * the spacing of its layout by density and scale. Snapshots are saved in both appearances. The
 * labels expected are the Russian ones.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Activities/DevicePanel.h"
#include "NotchUI/Design/Palette.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Reading = DevicePanel::Reading;

namespace {

// A connected device with id "d"; each level left unset is an absent part.
BluetoothDeviceInfo device(const QString& name, std::optional<int> left, std::optional<int> right,
                           std::optional<int> caseLevel, std::optional<int> single = {}) {
    BluetoothDeviceInfo info;
    info.id = QStringLiteral("d");
    info.name = name;
    info.isConnected = true;
    info.left = left;
    info.right = right;
    info.caseLevel = caseLevel;
    info.single = single;
    return info;
}

// These read the palette when called, so values taken after a theme change are that appearance's
// inks.
QColor danger() {
    return Palette::danger();
}
QColor warning() {
    return Palette::warning();
}
QColor primary() {
    return Palette::textPrimary();
}

} // namespace

// Readings come as left, right, case; a single level shows only when no earbud level is set, and
// no levels at all give an empty list.
TEST(DevicePanel, OneReadingPerPartInOrder) {
    test::AppearanceReset reset;
    const auto buds = DevicePanel::readings(device(QStringLiteral("AirPods Pro"), 80, 60, 30));
    EXPECT_EQ(buds,
              (QList<Reading>{
                  {QStringLiteral("Левый"), 80, QStringLiteral("battery.75percent"), primary()},
                  {QStringLiteral("Правый"), 60, QStringLiteral("battery.75percent"), primary()},
                  {QStringLiteral("Кейс"), 30, QStringLiteral("battery.25percent"), warning()}}));
    EXPECT_EQ(DevicePanel::readings(device(QStringLiteral("Headset"), {}, {}, {}, 45)),
              (QList<Reading>{
                  {QStringLiteral("Заряд"), 45, QStringLiteral("battery.50percent"), primary()}}));
    // A single level is hidden by any earbud level.
    EXPECT_EQ(DevicePanel::readings(device(QStringLiteral("X"), 70, {}, {}, 45)),
              (QList<Reading>{
                  {QStringLiteral("Левый"), 70, QStringLiteral("battery.75percent"), primary()}}));
    EXPECT_EQ(DevicePanel::readings(device(QStringLiteral("X"), {}, {}, 12)),
              (QList<Reading>{
                  {QStringLiteral("Кейс"), 12, QStringLiteral("battery.0percent"), danger()}}));
    EXPECT_TRUE(DevicePanel::readings(device(QStringLiteral("X"), {}, {}, {})).isEmpty());
}

TEST(DevicePanel, ThresholdsOfOneReading) {
    test::AppearanceReset reset;
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        // Built inside the loop after the theme is set, so each expected tint belongs to the
        // appearance under test.
        const struct {
            int percent;
            const char* symbol;
            QColor tint;
        } rows[] = {{14, "battery.0percent", danger()},    {15, "battery.25percent", warning()},
                    {34, "battery.25percent", warning()},  {35, "battery.50percent", primary()},
                    {59, "battery.50percent", primary()},  {60, "battery.75percent", primary()},
                    {90, "battery.100percent", primary()}, {-5, "battery.0percent", danger()},
                    {120, "battery.100percent", primary()}};
        for (const auto& row : rows) {
            const auto parts =
                DevicePanel::readings(device(QStringLiteral("X"), {}, {}, {}, row.percent));
            ASSERT_EQ(parts.size(), 1);
            EXPECT_EQ(parts[0].symbol, QString::fromLatin1(row.symbol)) << row.percent;
            EXPECT_EQ(parts[0].tint, row.tint) << row.percent << " dark " << dark;
        }
    }
    // The light inks under a light appearance.
    EXPECT_EQ(DevicePanel::tint(10), Palette::color(NotchInk::danger.onLight));
    EXPECT_EQ(DevicePanel::tint(50), QColor(Qt::black));
}

// At the default density the gap after the glyph column is 18 and between readings 22. Roomy
// widens them to 22 and 27, and the large scale grows the column from 54 to 58 and the glyph from
// 30 to 32.
TEST(DevicePanel, SpacingFollowsDensityAndSizesTheScale) {
    test::AppearanceReset reset;
    DevicePanel panel(device(QStringLiteral("AirPods Pro"), 80, 60, 30));
    panel.resize(470, 104);
    auto parts = panel.layout();
    EXPECT_DOUBLE_EQ(parts.name.left() - parts.glyphColumn.right(), 18);
    EXPECT_DOUBLE_EQ(parts.readings[1].left() - parts.readings[0].right(), 22);
    EXPECT_DOUBLE_EQ(parts.glyphColumn.width(), 54);
    EXPECT_DOUBLE_EQ(parts.glyphSize, 30);
    // The row is centred in the panel.
    EXPECT_NEAR(parts.glyphColumn.left() +
                    (parts.readings[2].right() - parts.glyphColumn.left()) / 2,
                235, 1);

    Appearance::shared().setDensity(Density::roomy);
    parts = panel.layout();
    EXPECT_DOUBLE_EQ(parts.name.left() - parts.glyphColumn.right(), 22);
    EXPECT_DOUBLE_EQ(parts.readings[1].left() - parts.readings[0].right(), 27);

    Appearance::shared().setScale(PanelScale::large);
    parts = panel.layout();
    EXPECT_DOUBLE_EQ(parts.glyphColumn.width(), 58);
    EXPECT_DOUBLE_EQ(parts.glyphSize, 32);

    // With no levels at all the layout shows an unknown-charge area instead of readings.
    panel.setDevice(device(QStringLiteral("Old speaker"), {}, {}, {}));
    parts = panel.layout();
    EXPECT_TRUE(parts.readings.isEmpty());
    EXPECT_FALSE(parts.unknownCharge.isEmpty());
}

TEST(DevicePanel, Snapshot) {
    test::AppearanceReset reset;
    const struct {
        const char* name;
        BluetoothDeviceInfo device;
    } samples[] = {
        {"earbuds", device(QStringLiteral("AirPods Pro"), 82, 79, 100)},
        {"low-case", device(QStringLiteral("AirPods Max"), {}, {}, 12, 30)},
        {"unknown", device(QStringLiteral("Колонка на кухне с очень длинным названием устройства"),
                           {}, {}, {})},
    };
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        for (const auto& sample : samples) {
            DevicePanel panel(sample.device);
            panel.resize(panel.sizeHint());
            // The size hint stays 470×104 for every sample, including the very long name.
            EXPECT_EQ(panel.size(), QSize(470, 104));
            EXPECT_TRUE(test::saveSnapshot(
                test::render(panel, Palette::panel()),
                QStringLiteral("activities-device-panel-%1-%2")
                    .arg(QString::fromLatin1(sample.name),
                         dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
    }
}
