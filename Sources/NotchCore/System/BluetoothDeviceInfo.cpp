/*
 * Summarises a Bluetooth device. It gives the lowest battery level among its parts, and a symbol
 * name chosen by the first table word found in its lowercased name, else by whether it reports
 * earbud levels.
 */
#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <algorithm>

namespace quillmere {

std::optional<int> BluetoothDeviceInfo::lowestLevel() const {
    std::optional<int> lowest;
    // Empty levels are skipped: left 80 and single 30 give 30, and three empty levels give none.
    for (const auto& level : {left, right, single}) {
        if (level && (!lowest || *level < *lowest)) {
            lowest = level;
        }
    }
    return lowest;
}

QString BluetoothDeviceInfo::symbol() const {
    // The first word found decides, so "max" must come before "pro".
    static const struct {
        const char16_t* word;
        const char16_t* symbol;
    } table[] = {
        {u"max", u"airpods.max"},  {u"pro", u"airpodspro"},    {u"airpods", u"airpods"},
        {u"mouse", u"magicmouse"}, {u"pebble", u"magicmouse"}, {u"keyboard", u"keyboard"},
    };
    const QString lower = name.toLower();
    for (const auto& entry : table) {
        if (lower.contains(QStringView(entry.word))) {
            return QString::fromUtf16(entry.symbol);
        }
    }
    return isEarbuds() ? QStringLiteral("airpods") : QStringLiteral("headphones");
}

} // namespace quillmere
