#pragma once

#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// Reads a Bluetooth report in the system profiler's JSON form: the connected devices of every
// controller with their battery levels. The report is untrusted: anything that does not match
// gives fewer devices, never an error; input over `maxBytes` or nested deeper than `maxDepth` is
// refused whole.
class BluetoothReport {
public:
    static constexpr qsizetype maxBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxDepth = 64;

    static QList<BluetoothDeviceInfo> parse(const QByteArray& bytes);

    // A level text such as "85%": its leading decimal number when 0...100.
    static std::optional<int> percentText(const QString& text);
    // A product id text such as "0x4E4C": base 16, an optional leading "0x".
    static std::optional<int> hexText(const QString& text);
};

} // namespace quillmere
