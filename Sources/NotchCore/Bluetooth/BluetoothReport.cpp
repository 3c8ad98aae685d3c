/*
 * Turns a JSON Bluetooth report into device entries using simdjson. parse() checks the size,
 * reuses a per-thread parser, and walks the top-level "SPBluetoothDataType" array of controllers.
 * In each controller it walks the "device_connected" array, whose objects map device names to
 * field objects. percent() and hex() read the fields and accept JSON strings or integers, handing
 * harder strings to percentText() and hexText(). A part that does not match drops only that part,
 * except for the whole-report checks in parse().
 */
#include "NotchCore/Bluetooth/BluetoothReport.h"

#include "NotchCore/Support/Log.h"

#include <simdjson.h>

#include <algorithm>
#include <limits>

namespace quillmere {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// The view need not end in a zero byte; its size is passed explicitly.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

bool isAscii(std::string_view view) {
    return std::all_of(view.begin(), view.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// The common case without a QString: ASCII digits up to the first other character. A text with
// other characters before its first ASCII non-digit goes the Unicode way.
std::optional<int> percentView(std::string_view view) {
    // Examples: "85%" stops at '%' and gives 85. "0000085" has more than three digits, so it goes
    // to percentText(), which gives 85. "1000" also goes there and gives none, because it is over
    // 100.
    std::size_t digits = 0;
    while (digits < view.size() && view[digits] >= '0' && view[digits] <= '9') {
        ++digits;
    }
    // A byte at or above 0x80 may start a number character of another script, so percentText()
    // judges the whole text by code points.
    if (digits < view.size() && (unsigned char)view[digits] >= 0x80) {
        return BluetoothReport::percentText(text(view));
    }
    // Text starting with an ASCII non-digit holds no number.
    if (digits == 0 || digits > 3) {
        return digits == 0 ? std::nullopt
                           : BluetoothReport::percentText(text(view.substr(0, digits)));
    }
    int number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        number = number * 10 + (view[i] - '0');
    }
    return number <= 100 ? std::optional<int>(number) : std::nullopt;
}

// A missing key, a float, a bool or any other type gives none. Integers must lie in 0...100, and
// strings go through percentView().
std::optional<int> percent(const object& fields, const char* key) {
    element value;
    if (fields.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    switch (value.type()) {
    case element_type::STRING:
        // value_unsafe() is used only after type() has confirmed the type.
        return percentView(value.get_string().value_unsafe());
    case element_type::INT64: {
        const std::int64_t number = value.get_int64().value_unsafe();
        return number >= 0 && number <= 100 ? std::optional<int>(int(number)) : std::nullopt;
    }
    case element_type::UINT64: {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        return number <= 100 ? std::optional<int>(int(number)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Integers must fit an int. Strings must be pure ASCII before hexText() sees them, so "0x4E4C" and
// 20044 give the same value.
std::optional<int> hex(const object& fields, const char* key) {
    element value;
    if (fields.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    switch (value.type()) {
    case element_type::STRING: {
        const std::string_view view = value.get_string().value_unsafe();
        if (!isAscii(view)) {
            return std::nullopt; // only ASCII digits, signs and the prefix can make a number
        }
        // Latin-1 decoding is exact here because every byte is below 0x80.
        return BluetoothReport::hexText(QString::fromLatin1(view.data(), qsizetype(view.size())));
    }
    case element_type::INT64: {
        const std::int64_t number = value.get_int64().value_unsafe();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return int(number);
    }
    case element_type::UINT64: {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        if (number > std::uint64_t(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return int(number);
    }
    default:
        return std::nullopt;
    }
}

// The id is device_address when that is a string, otherwise the name. The four battery keys fill
// left, right, case and single independently.
BluetoothDeviceInfo device(const QString& name, const object& fields) {
    BluetoothDeviceInfo info;
    std::string_view address;
    info.id =
        fields.at_key("device_address").get(address) == simdjson::SUCCESS ? text(address) : name;
    info.name = name;
    info.isConnected = true;
    info.left = percent(fields, "device_batteryLevelLeft");
    info.right = percent(fields, "device_batteryLevelRight");
    info.caseLevel = percent(fields, "device_batteryLevelCase");
    info.single = percent(fields, "device_batteryLevelMain");
    info.productID = hex(fields, "device_productID");
    return info;
}

// An array whose elements are all objects.
bool objectsOnly(const array& list) {
    for (const element item : list) {
        if (!item.is_object()) {
            return false;
        }
    }
    return true;
}

} // namespace

QList<BluetoothDeviceInfo> BluetoothReport::parse(const QByteArray& bytes) {
    // Size is checked before any parsing work.
    if (bytes.size() > maxBytes) {
        qCWarning(Log::bluetooth(), "Отчёт об устройствах слишком велик: %lld байт",
                  static_cast<long long>(bytes.size()));
        return {};
    }
    // One parser per reading thread, kept: its buffers grow to the largest report once instead of
    // being allocated for every reading. The document it returns lives until the next parse.
    thread_local simdjson::dom::parser parser{std::size_t(maxBytes)};
    // On a thread's first call the parser's depth differs from maxDepth, so allocate() sets the
    // depth limit and an initial capacity. After that the check is false and allocate() is
    // skipped.
    if (parser.max_depth() != maxDepth &&
        parser.allocate(std::max<std::size_t>(std::size_t(bytes.size()), 4096), maxDepth) !=
            simdjson::SUCCESS) {
        return {};
    }
    element root;
    // Malformed JSON and nesting deeper than maxDepth both end here with no devices.
    if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root) != simdjson::SUCCESS) {
        return {};
    }
    object top;
    array controllers;
    // A single non-object controller refuses the whole report, while a bad controller object is
    // only skipped below.
    if (root.get(top) != simdjson::SUCCESS ||
        top.at_key("SPBluetoothDataType").get(controllers) != simdjson::SUCCESS ||
        !objectsOnly(controllers)) {
        return {};
    }
    QList<BluetoothDeviceInfo> devices;
    for (const element controller : controllers) {
        object members;
        array connected;
        // A controller with no device_connected array, or one holding a non-object, is skipped and
        // the others are still read.
        if (controller.get(members) != simdjson::SUCCESS ||
            members.at_key("device_connected").get(connected) != simdjson::SUCCESS ||
            !objectsOnly(connected)) {
            continue;
        }
        for (const element entry : connected) {
            object named;
            if (entry.get(named) != simdjson::SUCCESS) {
                continue;
            }
            // Every key of an entry is a device name, so one entry may give several devices. Keys
            // whose value is not an object are ignored.
            for (const auto field : named) {
                object fields;
                if (field.value.get(fields) != simdjson::SUCCESS) {
                    continue;
                }
                devices.append(device(text(field.key), fields));
            }
        }
    }
    return devices;
}

// The prefix collects leading code points that QChar::isNumber() accepts, which includes digits of
// other scripts. Every one of them must then be ASCII 0-9, so a text that starts with digits of
// another script gives none. toLongLong() fails on a prefix too long for 64 bits, which also gives
// none.
std::optional<int> BluetoothReport::percentText(const QString& value) {
    QString prefix;
    for (const char32_t point : value.toUcs4()) {
        if (!QChar::isNumber(point)) {
            break;
        }
        prefix.append(QString::fromUcs4(&point, 1));
    }
    if (prefix.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : prefix) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qlonglong number = prefix.toLongLong(&ok);
    if (!ok || number < 0 || number > 100) {
        return std::nullopt;
    }
    return int(number);
}

// Example: "0x4E4C" is 4·4096 + 14·256 + 4·16 + 12 = 20044. A sign is read only after the prefix,
// so "0x-1" gives -1, while "-0x1" fails on 'x'.
std::optional<int> BluetoothReport::hexText(const QString& value) {
    QStringView rest(value);
    if (rest.startsWith(u"0x")) {
        rest = rest.mid(2);
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (rest.front() == u'+' || rest.front() == u'-') {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    qint64 number = 0;
    for (const QChar c : rest) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c.unicode() - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c.unicode() - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c.unicode() - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        number = number * 16 + digit;
        // The bound is INT_MAX + 1 so that "-80000000" can reach INT_MIN after negation. It also
        // stops the sum long before qint64 could overflow.
        if (number > qint64(std::numeric_limits<int>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        number = -number;
    }
    // A positive 0x80000000 passes the loop's bound but is refused here.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(number);
}

} // namespace quillmere
