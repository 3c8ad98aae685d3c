/*
 * Tests how PrivateAPI maps back-end libraries to files, opens and keeps them through its Loader,
 * and resolves functions from them. It also covers how the display, keyboard, Bluetooth and
 * screen-lock clients built on one loader report whether they are available. Each test builds a
 * Loader from a LibraryChoice locate function, so a library can be the real file, a named variant
 * beside the test program, a path that does not exist, or not located at all. SysfsTree points the
 * back-ends at a temporary sysfs root while it lives. CategoryLog captures the system category so
 * tests can count open and lookup failure lines.
 */
#include "NotchCore/System/BluetoothPower.h"
#include "NotchCore/System/DisplayBrightness.h"
#include "NotchCore/System/KeyboardBrightness.h"
#include "NotchCore/System/PrivateAPI.h"
#include "NotchCore/System/ScreenControl.h"

#include "CategoryLog.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "PrivateFrameworkFixtures.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::DBusMock;
using quillmere::test::LibraryChoice;
using quillmere::test::PrivateBus;
using quillmere::test::SysfsTree;
using Library = PrivateAPI::Library;

namespace {

// The open and lookup failure lines counted below are logged under this category, which each
// CategoryLog captures.
constexpr const char* systemCategory = "com.orvak.notch.system";

} // namespace

// A library's raw value is its exact file name and maps back to the same library. Near misses give
// no library: a trailing slash, other letter case, a versioned name, the empty string or a full
// path. The display name can differ from the file name, as bluetooth shows.
TEST(PrivateAPI, LibrariesAreKnownOnlyByTheirExactFile) {
    for (const Library library : PrivateAPI::allLibraries) {
        EXPECT_EQ(PrivateAPI::library(PrivateAPI::rawValue(library)), library);
    }
    for (const char* other : {"libDisplayServices.so/", "libdisplayservices.so", "liblogin.so.1",
                              "", "/usr/lib/liblogin.so"}) {
        EXPECT_EQ(PrivateAPI::library(QString::fromUtf8(other)), std::nullopt) << other;
    }
    EXPECT_EQ(PrivateAPI::name(Library::bluetooth), QStringLiteral("IOBluetooth"));
}

// A successful open returns the same handle on later calls, while a failed open is not remembered.
// Asking for login twice therefore logs its failure twice. A library the locate function does not
// know at all, bluetooth here, logs one open failure as well.
TEST(PrivateAPI, AnOpenedLibraryIsKeptAndAFailedOneTriedAgain) {
    CategoryLog log(systemCategory);
    PrivateAPI::Loader loader(
        LibraryChoice().use(Library::displayServices).missing(Library::login).locate());

    void* first = loader.handle(Library::displayServices);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loader.handle(Library::displayServices), first);

    EXPECT_EQ(loader.handle(Library::login), nullptr);
    EXPECT_EQ(loader.handle(Library::login), nullptr);
    // A library located nowhere fails the same way.
    EXPECT_EQ(loader.handle(Library::bluetooth), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Не открылась login")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Не открылась IOBluetooth")), 1);
}

// The nocan variant of the display library lacks DisplayServicesCanChangeBrightness. That lookup
// returns null and logs one line naming both the symbol and the library, while
// DisplayServicesGetBrightness still resolves.
TEST(PrivateAPI, FunctionsAreFoundByNameAndAMissingOneIsLoggedOnce) {
    CategoryLog log(systemCategory);
    PrivateAPI::Loader loader(LibraryChoice()
                                  .use(Library::displayServices, QStringLiteral("nocan"))
                                  .missing(Library::login)
                                  .locate());

    EXPECT_NE(loader.symbol("DisplayServicesGetBrightness", Library::displayServices), nullptr);
    EXPECT_EQ(loader.symbol("DisplayServicesCanChangeBrightness", Library::displayServices),
              nullptr);
    EXPECT_EQ(log.count(QStringLiteral(
                  "Символ DisplayServicesCanChangeBrightness не найден в DisplayServices")),
              1);

    // A library that does not open gives no second line for the function.
    log.clear();
    // When the library itself does not open, the lookup logs only the open failure and adds no
    // symbol line.
    EXPECT_EQ(loader.symbol("SACLockScreenImmediate", Library::login), nullptr);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Не открылась login")});
}

// Because failures are not cached, constructing DisplayBrightness against the missing library logs
// three open failures, one per request it makes to the loader. Afterwards the client reports
// unavailable, gives no level and refuses to set one.
TEST(PrivateAPI, EachClientOfAMissingLibraryTriesItOnce) {
    CategoryLog log(systemCategory);
    PrivateAPI::Loader loader(LibraryChoice().missing(Library::displayServices).locate());
    const DisplayBrightness brightness(loader);
    EXPECT_EQ(log.count(QStringLiteral("Не открылась DisplayServices")), 3);
    EXPECT_FALSE(brightness.isAvailable());
    EXPECT_EQ(brightness.level(), std::nullopt);
    EXPECT_FALSE(brightness.setLevel(0.5f));
}

// Each coreBrightness variant breaks the keyboard client during construction and logs its own line
// exactly once. The client then has no client object, is unavailable and refuses setLevel.
TEST(PrivateAPI, KeyboardClientThatCannotBeMadeOrLacksAMessageIsNone) {
    SysfsTree sysfs;
    sysfs.laptop();
    struct Case {
        const char* variant;
        const char* line;
    };
    for (const Case& c : {Case{"noclass", "KeyboardBrightnessClient не найден"},
                          Case{"noset", "KeyboardBrightnessClient сменил селекторы"}}) {
        CategoryLog log(systemCategory);
        PrivateAPI::Loader loader(
            LibraryChoice().use(Library::coreBrightness, QString::fromUtf8(c.variant)).locate());
        const KeyboardBrightness keyboard(loader);
        EXPECT_FALSE(keyboard.hasClient()) << c.variant;
        EXPECT_FALSE(keyboard.isAvailable()) << c.variant;
        EXPECT_FALSE(keyboard.setLevel(0.5f)) << c.variant;
        EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1) << c.variant;
    }
}

TEST(PrivateAPI, LockWithoutTheFunctionRefusesQuietly) {
    PrivateAPI::Loader loader(
        LibraryChoice().use(Library::login, QStringLiteral("nolock")).locate());
    // The lambda gives the screen control a null object, so only the loader's functions decide
    // whether locking works.
    const ScreenControl screen(loader, [] { return nullptr; });
    // The log is attached only after construction, so the check below covers canLock and
    // lockScreen alone, which refuse without logging.
    CategoryLog log(systemCategory);
    EXPECT_FALSE(screen.canLock());
    EXPECT_FALSE(screen.lockScreen());
    EXPECT_TRUE(log.messages().isEmpty());
}

// With both a raw and a firmware backlight present, the level comes from the firmware one: 3 of 10
// gives 0.3, not the raw 900 of 1000. When the firmware reading is not a usable level, the result
// is none instead of the raw panel's value. That covers text, a zero maximum, a negative value, an
// overlong number, or a missing brightness file (an empty text writes no file).
TEST(PrivateAPI, DisplayReadingsThatAreNotLevelsCountAsUnavailable) {
    PrivateAPI::Loader loader(test::allReal().locate());
    const DisplayBrightness brightness(loader);
    struct Case {
        const char* name;
        const char* brightness;
        const char* maximum;
        std::optional<float> level;
    };
    const Case cases[] = {
        {"firmware wins", "3\n", "10\n", 0.3f},
        {"no number", "bright\n", "10\n", std::nullopt},
        {"zero scale", "3\n", "0\n", std::nullopt},
        {"negative", "-3\n", "10\n", std::nullopt},
        {"overlong", "00000000000000000000000000000000000000003", "10", std::nullopt},
        {"missing file", "", "10\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh tree per case sets a new sysfs root, so one case's files never leak into the
        // next.
        SysfsTree sysfs;
        sysfs.light(QStringLiteral("backlight"), QStringLiteral("intel_backlight"),
                    QStringLiteral("900\n"), QStringLiteral("1000\n"), QStringLiteral("raw\n"));
        sysfs.light(QStringLiteral("backlight"), QStringLiteral("acpi_video0"),
                    QString::fromUtf8(c.brightness), QString::fromUtf8(c.maximum),
                    QStringLiteral("firmware\n"));
        const std::optional<float> level = brightness.level();
        ASSERT_EQ(level.has_value(), c.level.has_value()) << c.name;
        if (level) {
            EXPECT_NEAR(*level, *c.level, 1e-6) << c.name;
        }
    }
    // Another display than the panel has no backlight here.
    SysfsTree sysfs;
    sysfs.laptop();
    // Only the main display has a backlight here, so the next display id reads as none even on the
    // laptop tree.
    EXPECT_EQ(brightness.level(DisplayBrightness::mainDisplay + 1), std::nullopt);
}

// Rows come in a fixed order with fixed titles: display, keyboard, Bluetooth, lock. A missing
// can-change function leaves the display row on. A missing login library or lock function turns
// off the lock row, and the noset keyboard variant turns off the keyboard row. With no libraries
// every row is off even though the laptop tree exists.
TEST(PrivateAPI, AvailabilityRowsFollowTheLibraries) {
    SysfsTree sysfs;
    sysfs.laptop();
    struct Case {
        const char* name;
        LibraryChoice libraries;
        std::array<bool, 4> available;
    };
    // The test's system bus has no Bluetooth daemon, so no adapter: that row is always off here
    // (the adapter's part is below).
    const Case cases[] = {
        {"everything", test::allReal(), {true, true, false, true}},
        {"no can-change function",
         test::allReal().use(Library::displayServices, QStringLiteral("nocan")),
         {true, true, false, true}},
        {"no login library", test::allReal().missing(Library::login), {true, true, false, false}},
        {"no lock function",
         test::allReal().use(Library::login, QStringLiteral("nolock")),
         {true, true, false, false}},
        {"keyboard client changed",
         test::allReal().use(Library::coreBrightness, QStringLiteral("noset")),
         {true, false, false, true}},
        {"nothing", LibraryChoice(), {false, false, false, false}},
    };
    for (const Case& c : cases) {
        PrivateAPI::Loader loader(c.libraries.locate());
        const DisplayBrightness display(loader);
        const KeyboardBrightness keyboard(loader);
        const BluetoothPowerFunctions bluetooth = BluetoothPowerFunctions::resolve(loader);
        const ScreenControl screen(loader, [] { return nullptr; });
        const QList<PrivateAPI::Row> rows =
            PrivateAPI::availability(display, keyboard, bluetooth, screen);
        ASSERT_EQ(rows.size(), 4) << c.name;
        EXPECT_EQ(rows[0].title, QStringLiteral("Яркость экрана"));
        EXPECT_EQ(rows[1].title, QStringLiteral("Подсветка клавиатуры"));
        EXPECT_EQ(rows[2].title, QStringLiteral("Bluetooth"));
        EXPECT_EQ(rows[3].title, QStringLiteral("Блокировка экрана"));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].available, c.available[i]) << c.name << " row " << i;
        }
    }
}

// The Bluetooth row turns on only when BlueZ's mock runs on the system bus, has an adapter, and
// the real bluetooth library supplies the write function. The nowrite variant keeps the row off
// even after the adapter is added.
TEST(PrivateAPI, BluetoothRowNeedsTheSwitchAndAnAdapter) {
    test::BlueZOnSystemBus system;
    ASSERT_TRUE(system.isRunning()) << system.error();
    DBusMock& bluez = system.bluez;
    const auto bluetoothRow = [](const LibraryChoice& libraries) {
        PrivateAPI::Loader loader(libraries.locate());
        const DisplayBrightness display(loader);
        const KeyboardBrightness keyboard(loader);
        const ScreenControl screen(loader, [] { return nullptr; });
        return PrivateAPI::availability(display, keyboard, BluetoothPowerFunctions::resolve(loader),
                                        screen)
            .value(2);
    };

    EXPECT_FALSE(bluetoothRow(test::allReal()).available) << "a daemon without an adapter";
    // AddAdapter goes to the mock's control interface. Its reply must be a normal reply before the
    // row is checked again.
    const QDBusMessage added = bluez.control(QStringLiteral("/"), QStringLiteral("AddAdapter"),
                                             {QStringLiteral("hci0"), QStringLiteral("laptop")},
                                             QStringLiteral("org.bluez.Mock"));
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    EXPECT_TRUE(bluetoothRow(test::allReal()).available);
    EXPECT_FALSE(
        bluetoothRow(test::allReal().use(Library::bluetooth, QStringLiteral("nowrite"))).available)
        << "no switch without the write function";
}

// The keyboard light is read from sysfs at each call, not at construction. On the laptop tree the
// keyboard LED at 1 of 2 gives 0.5. Once that tree is gone, the same client reports unavailable.
TEST(PrivateAPI, KeyboardRowReadsTheLightAtEveryCall) {
    PrivateAPI::Loader loader(test::allReal().locate());
    const KeyboardBrightness keyboard(loader);
    {
        SysfsTree sysfs;
        sysfs.laptop();
        EXPECT_TRUE(keyboard.isAvailable());
        EXPECT_NEAR(keyboard.level().value_or(-1), 0.5f, 1e-6);
    }
    // The inner tree's destructor unset the root; this empty tree sets a new one with no LEDs.
    SysfsTree bare;
    EXPECT_FALSE(keyboard.isAvailable());
}
