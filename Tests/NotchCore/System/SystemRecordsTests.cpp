/*
 * Tests the value records that the system services produce. It checks how PowerInfo, VolumeInfo,
 * NetworkInfo and BluetoothDeviceInfo pick a symbol name, a title or a level from their fields. It
 * also checks that their equality tells an absent optional from a present zero or null value. The
 * expected titles are the Russian ones, which TitleIsLocalized sets back after switching to
 * English.
 */
#include "NotchCore/Support/L10n.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchCore/System/NetworkInfo.h"
#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/VolumeInfo.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

// The symbol steps down at 90, 60, 35 and 15, so 89 gives 75percent and 14 gives 0percent. isLow
// holds at 20 and below, but not while plugged in, as the 5% plugged-in case shows.
TEST(PowerInfo, SymbolAndLowByPercent) {
    const struct {
        int percent;
        bool pluggedIn;
        const char* symbol;
        bool low;
    } cases[] = {
        {100, false, "battery.100percent", false}, {90, false, "battery.100percent", false},
        {89, false, "battery.75percent", false},   {60, false, "battery.75percent", false},
        {59, false, "battery.50percent", false},   {35, false, "battery.50percent", false},
        {34, false, "battery.25percent", false},   {21, false, "battery.25percent", false},
        {20, false, "battery.25percent", true},    {15, false, "battery.25percent", true},
        {14, false, "battery.0percent", true},     {5, true, "battery.0percent", false},
    };
    for (const auto& c : cases) {
        const PowerInfo power{c.percent, false, c.pluggedIn, std::nullopt, std::nullopt};
        EXPECT_EQ(power.symbol(), QString::fromLatin1(c.symbol)) << c.percent;
        EXPECT_EQ(power.isLow(), c.low) << c.percent << (c.pluggedIn ? " plugged in" : "");
    }
}

// A level at or below 0.001 counts as silent. Waves 2 and 3 begin at exactly 0.34f and 0.67f, and
// a muted volume shows the slashed speaker whatever its level.
TEST(VolumeInfo, SymbolComparesTheLevelAsAFloat) {
    const struct {
        float level;
        bool muted;
        const char* symbol;
    } cases[] = {
        {0.0f, false, "speaker.slash.fill"},     {0.001f, false, "speaker.slash.fill"},
        {0.0011f, false, "speaker.wave.1.fill"}, {0.3399f, false, "speaker.wave.1.fill"},
        {0.34f, false, "speaker.wave.2.fill"},   {0.6699f, false, "speaker.wave.2.fill"},
        {0.67f, false, "speaker.wave.3.fill"},   {1.0f, true, "speaker.slash.fill"},
    };
    for (const auto& c : cases) {
        const VolumeInfo volume{c.level, c.muted, QStringLiteral("Speakers"), true};
        EXPECT_EQ(volume.symbol(), QString::fromLatin1(c.symbol)) << c.level;
    }
}

// Wired and connected wins first, with the SSID as the title, or Ethernet when there is none. A
// present but empty SSID is not used as a title. Wi-Fi that is powered but unconnected shows the
// exclamation mark and unpowered Wi-Fi the slash. Without Wi-Fi hardware the symbol is
// network.slash and the title follows isConnected.
TEST(NetworkInfo, SymbolAndTitleTakeTheFirstRuleThatHolds) {
    const struct {
        bool powered, connected, wired, hasWiFi;
        std::optional<QString> ssid;
        const char* symbol;
        QString title;
    } cases[] = {
        {true, true, true, true, QStringLiteral("Home"), "cable.connector", "Home"},
        {false, true, true, false, std::nullopt, "cable.connector", "Ethernet"},
        {true, true, false, true, QString(), "wifi", "Подключено"},
        {true, false, false, true, std::nullopt, "wifi.exclamationmark", "Не подключено"},
        {false, false, false, true, std::nullopt, "wifi.slash", "Выключен"},
        {false, false, false, false, std::nullopt, "network.slash", "Не подключено"},
        {false, true, false, false, std::nullopt, "network.slash", "Подключено"},
    };
    for (const auto& c : cases) {
        NetworkInfo network;
        network.isWiFiPowered = c.powered;
        network.isConnected = c.connected;
        network.isWired = c.wired;
        network.hasWiFi = c.hasWiFi;
        network.ssid = c.ssid;
        EXPECT_EQ(network.symbol(), QString::fromLatin1(c.symbol)) << c.title.toStdString();
        EXPECT_EQ(network.title(), c.title);
    }
}

TEST(NetworkInfo, TitleIsLocalized) {
    // The language is process-wide, so the test sets Russian back for the tests that expect it.
    L10n::setLanguage(L10n::Language::english);
    NetworkInfo network;
    network.hasWiFi = true;
    EXPECT_EQ(network.title(), QStringLiteral("Off"));
    L10n::setLanguage(L10n::Language::russian);
}

// The result is the lowest of left, right and single. caseLevel never counts, so a device with
// only a case level gives nullopt, and a level of 0 is kept as the minimum.
TEST(BluetoothDeviceInfo, LowestLevelLeavesTheCaseOut) {
    const struct {
        std::optional<int> left, right, caseLevel, single;
        std::optional<int> lowest;
    } cases[] = {
        {80, 60, 10, std::nullopt, 60},
        {std::nullopt, std::nullopt, 10, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, 45, 45},
        {std::nullopt, 0, std::nullopt, 50, 0},
    };
    for (const auto& c : cases) {
        BluetoothDeviceInfo device;
        device.left = c.left;
        device.right = c.right;
        device.caseLevel = c.caseLevel;
        device.single = c.single;
        EXPECT_EQ(device.lowestLevel(), c.lowest);
    }
}

// Name rules ignore case, and Max is matched anywhere in the name and before Pro. A left earbud
// level gives airpods for a name no rule here matches, and isEarbuds equals whether left is set.
TEST(BluetoothDeviceInfo, SymbolByNameThenByEarbudLevels) {
    const struct {
        const char* name;
        std::optional<int> left;
        const char* symbol;
    } cases[] = {
        {"AirPods Pro", std::nullopt, "airpodspro"},
        {"AirPods Max", std::nullopt, "airpods.max"},
        {"Max's AirPods Pro", std::nullopt, "airpods.max"},
        {"AIRPODS", std::nullopt, "airpods"},
        {"Magic Mouse", std::nullopt, "magicmouse"},
        {"Pebble M350", std::nullopt, "magicmouse"},
        {"Magic Keyboard", std::nullopt, "keyboard"},
        {"Sony WH-1000XM4", std::nullopt, "headphones"},
        {"Galaxy Buds", 70, "airpods"},
    };
    for (const auto& c : cases) {
        BluetoothDeviceInfo device;
        device.name = QString::fromUtf8(c.name);
        device.left = c.left;
        EXPECT_EQ(device.symbol(), QString::fromLatin1(c.symbol)) << c.name;
        EXPECT_EQ(device.isEarbuds(), c.left.has_value());
    }
}

// Equality compares optionals as optionals. A 0 estimate, a 0 case level and a null interfaceName
// each differ from the field being absent, while a copy compares equal.
TEST(SystemRecords, AnAbsentOptionalDiffersFromZero) {
    PowerInfo power{50, false, false, std::nullopt, std::nullopt};
    PowerInfo withEstimate = power;
    withEstimate.timeToEmpty = 0;
    EXPECT_NE(power, withEstimate);

    BluetoothDeviceInfo device;
    device.id = QStringLiteral("aa:bb");
    device.name = QStringLiteral("Buds");
    device.isConnected = true;
    BluetoothDeviceInfo withCase = device;
    withCase.caseLevel = 0;
    EXPECT_NE(device, withCase);
    EXPECT_EQ(device, BluetoothDeviceInfo(device));

    NetworkInfo network;
    NetworkInfo named = network;
    named.interfaceName = QString();
    EXPECT_NE(network, named);
}
