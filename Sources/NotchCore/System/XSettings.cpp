#include "NotchCore/System/XSettings.h"

#include <cstdint>

namespace quillmere {

namespace {

// Reads the fixed-size fields of the settings block in the byte order its first byte names.
class XSettingsReader {
public:
    XSettingsReader(const QByteArray& data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    bool has(qsizetype bytes) const { return bytes >= 0 && bytes <= data_.size() - at_; }
    bool skip(qsizetype bytes) {
        if (!has(bytes)) {
            return false;
        }
        at_ += bytes;
        return true;
    }
    std::optional<std::uint32_t> card(int bytes) {
        if (!has(bytes)) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte = std::uint8_t(data_.at(at_ + (bigEndian_ ? i : bytes - 1 - i)));
            value = (value << 8) | byte;
        }
        at_ += bytes;
        return value;
    }
    // `length` bytes, then the padding to the next multiple of four.
    std::optional<QByteArray> padded(std::uint32_t length) {
        const qsizetype total = (qsizetype(length) + 3) / 4 * 4;
        if (!has(total)) {
            return std::nullopt;
        }
        const QByteArray bytes = data_.mid(at_, qsizetype(length));
        at_ += total;
        return bytes;
    }

private:
    const QByteArray& data_;
    bool bigEndian_;
    qsizetype at_ = 0;
};

enum XSettingType : std::uint32_t { integerSetting = 0, stringSetting = 1, colorSetting = 2 };

// The smallest a setting takes: type, pad, name length, serial and the smallest value.
constexpr qsizetype smallestSetting = 1 + 1 + 2 + 4 + 4;

} // namespace

std::optional<QString> XSettings::string(const QByteArray& data, const QString& name) {
    if (data.size() < 12 || data.size() > maxBytes) {
        return std::nullopt;
    }
    const char order = data.at(0);
    if (order != 0 && order != 1) {
        return std::nullopt;
    }
    XSettingsReader reader(data, order == 1);
    reader.skip(4); // byte order and padding
    const std::optional<std::uint32_t> serial = reader.card(4);
    const std::optional<std::uint32_t> count = reader.card(4);
    if (!serial || !count || qsizetype(*count) > (data.size() - 12) / smallestSetting) {
        return std::nullopt;
    }
    const QByteArray wanted = name.toUtf8();
    std::optional<QString> found;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> type = reader.card(1);
        if (!type || !reader.skip(1)) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> nameLength = reader.card(2);
        if (!nameLength) {
            return std::nullopt;
        }
        const std::optional<QByteArray> settingName = reader.padded(*nameLength);
        if (!settingName || !reader.skip(4)) { // the serial of its last change
            return std::nullopt;
        }
        std::optional<QString> value;
        switch (*type) {
        case integerSetting:
            if (!reader.skip(4)) {
                return std::nullopt;
            }
            break;
        case stringSetting: {
            const std::optional<std::uint32_t> length = reader.card(4);
            if (!length) {
                return std::nullopt;
            }
            const std::optional<QByteArray> text = reader.padded(*length);
            if (!text) {
                return std::nullopt;
            }
            value = QString::fromUtf8(*text);
            break;
        }
        case colorSetting:
            if (!reader.skip(8)) {
                return std::nullopt;
            }
            break;
        default:
            // The size of an unknown type is unknown: nothing after it can be read.
            return std::nullopt;
        }
        // The first entry of the name counts; the whole block is still read, so that a block
        // broken further on gives nothing.
        if (*settingName == wanted && !found) {
            if (!value) {
                return std::nullopt;
            }
            found = value;
        }
    }
    return found;
}

bool XSettings::isDarkTheme(const QString& themeName) {
    return themeName.trimmed().endsWith(QLatin1String("-dark"), Qt::CaseInsensitive);
}

} // namespace quillmere
