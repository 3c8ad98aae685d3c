/*
 * Tests how BluetoothReport turns a report of Bluetooth controllers into device records. It covers
 * which devices and fields are read, how malformed battery levels and product IDs become absent,
 * which report shapes give nothing, and the limits on size and nesting depth.
 */
#include "QtPrinters.h"

#include "NotchCore/Bluetooth/BluetoothReport.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Wraps controller objects in the top-level key and array that parse expects.
QByteArray report(const QByteArray& controllers) {
    return "{\"SPBluetoothDataType\":[" + controllers + "]}";
}

TEST(BluetoothReport, ReadsTheConnectedDevicesOfEveryControllerInOrder) {
    const QByteArray bytes = report(R"({
        "controller_properties": {"controller_address": "00:11"},
        "device_connected": [
            {"AirPods Pro": {"device_address": "AA:01", "device_batteryLevelLeft": "85%",
                             "device_batteryLevelRight": "100 %", "device_batteryLevelCase": 7,
                             "device_productID": "0x200E"}},
            {"Mouse": {"device_batteryLevelMain": "40%", "device_productID": "4e4c"}}
        ],
        "device_not_connected": [{"Old Keyboard": {"device_address": "AA:09"}}]
    }, {
        "device_connected": [{"Speaker": {"device_address": "BB:02", "device_productID": 12}}]
    })");
    const QList<BluetoothDeviceInfo> devices = BluetoothReport::parse(bytes);
    ASSERT_EQ(devices.size(), 3);
    // Battery texts may end in a percent sign with or without a space, a JSON number is taken as
    // it is, and the product ID 0x200E is read from its hex string.
    EXPECT_EQ(devices[0],
              (BluetoothDeviceInfo{QStringLiteral("AA:01"), QStringLiteral("AirPods Pro"), true, 85,
                                   100, 7, std::nullopt, 0x200E}));
    EXPECT_EQ(devices[1], (BluetoothDeviceInfo{QStringLiteral("Mouse"), QStringLiteral("Mouse"),
                                               true, std::nullopt, std::nullopt, std::nullopt, 40,
                                               20044})); // no address: the name stands in
    // The second controller has no controller_properties and is still read; devices listed as not
    // connected are left out.
    EXPECT_EQ(devices[2].id, QStringLiteral("BB:02"));
    EXPECT_EQ(devices[2].productID, 12);
}

TEST(BluetoothReport, MalformedFieldsBecomeAbsent) {
    const struct {
        const char* value;
        std::optional<int> level;
    } levels[] = {{"\"150%\"", std::nullopt}, {"\"-5\"", std::nullopt}, {"\"7\"", 7},
                  {"101", std::nullopt},      {"85.5", std::nullopt},   {"[1]", std::nullopt},
                  {"\"\"", std::nullopt},     {"\"١٢\"", std::nullopt}, {"\"0\"", 0},
                  {"\"100abc\"", 100}};
    // Levels are whole numbers from 0 to 100. Values of 150, -5 or 101, a fraction, an array, an
    // empty text or non-ASCII digits are absent, while the leading digits of "100abc" give 100.
    for (const auto& c : levels) {
        const QByteArray bytes =
            report(R"({"device_connected": [{"D": {"device_batteryLevelLeft": )" +
                   QByteArray(c.value) + "}}]}");
        const auto devices = BluetoothReport::parse(bytes);
        ASSERT_EQ(devices.size(), 1) << c.value;
        EXPECT_EQ(devices[0].left, c.level) << c.value;
    }
    const struct {
        const char* text;
        std::optional<int> id;
    } ids[] = {{"0x", std::nullopt},
               {"4e4c", 20044},
               {"0X4E4C", std::nullopt},
               {"0x4E4C", 20044},
               {"-1a", -26},
               {"0x+10", 16},
               {"zz", std::nullopt},
               {"0x123456789", std::nullopt},
               {"", std::nullopt}};
    // hexText reads digits with or without a lowercase 0x prefix: -1a gives -26, since 0x1a is 26,
    // and 0x+10 gives 16. An uppercase prefix, a bare prefix, non-hex text, an empty text or a
    // value past the int range gives none.
    for (const auto& c : ids) {
        EXPECT_EQ(BluetoothReport::hexText(QString::fromLatin1(c.text)), c.id) << c.text;
    }
}

TEST(BluetoothReport, ShapesThatDoNotMatchGiveNoDevices) {
    const char* cases[] = {
        "not json",
        "[]",
        R"({"SPBluetoothDataType": {}})",
        R"({"SPBluetoothDataType": [1]})",
        R"({"SPBluetoothDataType": [{"device_connected": [{"A": {}}, 3]}]})",
        R"({"SPBluetoothDataType": [{"device_connected": {"A": {}}}]})",
        "",
    };
    // One non-object entry in a device list, or a device list that is an object, refuses the whole
    // report, unlike the non-object member inside an entry below.
    for (const char* text : cases) {
        EXPECT_TRUE(BluetoothReport::parse(QByteArray(text)).isEmpty()) << text;
    }
    // A member whose value is not an object is skipped; its neighbours stay.
    const auto devices = BluetoothReport::parse(
        report(R"({"device_connected": [{"A": 1, "B": {"device_address": "B1"}}]})"));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].id, QStringLiteral("B1"));
}

TEST(BluetoothReport, OversizedOrDeeplyNestedInputIsRefusedWhole) {
    QByteArray padded = report(R"({"device_connected": [{"A": {"device_address": "A1"}}]})");
    // Spaces fill the report to exactly maxBytes, which still parses; one byte more empties the
    // result.
    padded.append(QByteArray(BluetoothReport::maxBytes - padded.size(), ' '));
    EXPECT_EQ(BluetoothReport::parse(padded).size(), 1) << "exactly at the limit";
    padded.append(' ');
    EXPECT_TRUE(BluetoothReport::parse(padded).isEmpty());

    const auto nested = [](int depth) {
        return report(R"({"device_connected": [{"A": {"device_address": "A1", "x": )" +
                      QByteArray(depth, '[') + QByteArray(depth, ']') + "}}]}");
    };
    // Ten levels of nested arrays inside a device field are accepted; a hundred thousand refuse
    // the report.
    EXPECT_EQ(BluetoothReport::parse(nested(10)).size(), 1);
    EXPECT_TRUE(BluetoothReport::parse(nested(100000)).isEmpty());
}

} // namespace
