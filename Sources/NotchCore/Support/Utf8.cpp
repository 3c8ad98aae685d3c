#include "NotchCore/Support/Utf8.h"

#include <simdjson.h>

namespace quillmere {

QByteArray Utf8::repaired(const QByteArray& data) {
    if (simdjson::validate_utf8(data.constData(), static_cast<std::size_t>(data.size()))) {
        return data;
    }
    static const char replacement[] = "\xEF\xBF\xBD";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    QByteArray out;
    out.reserve(size + 16);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.append(char(lead));
            ++i;
            continue;
        }
        // The length of the sequence a lead byte opens and the range its second byte must be
        // in, which rules out overlong forms, surrogates and values past U+10FFFF.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        int valid = 1; // bytes of the sequence that are right so far
        while (valid < length && i + valid < size) {
            const unsigned char next = bytes[i + valid];
            const bool fits =
                valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits) {
                break;
            }
            ++valid;
        }
        if (length > 0 && valid == length) {
            out.append(data.constData() + i, length);
        } else {
            out.append(replacement, 3);
        }
        i += valid;
    }
    return out;
}

} // namespace quillmere
