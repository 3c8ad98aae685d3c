/*
 * Builds JSON pieces into a ByteBuffer: quoted strings with escapes, fixed-point numbers with a
 * full stop whatever the locale, and decimal integers written without printf.
 */
#include "Tessaline/JsonText.h"

#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>

namespace quillmere {

namespace {

locale_t cLocale = nullptr;
pthread_once_t cLocaleOnce = PTHREAD_ONCE_INIT;

void createCLocale() {
    cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
}

} // namespace

void appendJsonString(ByteBuffer& out, const char* utf8) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char* runStart = utf8;
    const char* p = utf8;
    for (; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        // Bytes from 0x20 up, UTF-8 multi-byte sequences included, pass through in runs copied at
        // once; only control bytes, quotes and backslashes break a run.
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(runStart, static_cast<size_t>(p - runStart));
        runStart = p + 1;
        switch (byte) {
        case '\t':
            out.append("\\t", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        default: {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(runStart, static_cast<size_t>(p - runStart));
    out.append('"');
}

bool appendFixed(ByteBuffer& out, double value, int decimals) {
    if (!isfinite(value)) {
        return false;
    }
    pthread_once(&cLocaleOnce, createCLocale);
    // The largest double has 309 digits before the point.
    char text[400];
    // uselocale switches only this thread to the C locale and returns its previous one, restored
    // right after; without a C locale the current one formats.
    const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
    const int length = snprintf(text, sizeof text, "%.*f", decimals, value);
    if (previous != nullptr) {
        uselocale(previous);
    }
    // A formatting error or truncation returns false and appends nothing.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
        return false;
    }
    out.append(text, static_cast<size_t>(length));
    return true;
}

void appendUnsigned(ByteBuffer& out, unsigned long long value) {
    char digits[24];
    int count = 0;
    // Digits come out lowest first: 305 fills 5, 0, 3, copied back reversed; 24 places exceed the
    // 20 digits of the largest value.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char* room = out.reserve(static_cast<size_t>(count));
    if (room == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        room[i] = digits[count - 1 - i];
    }
    out.commit(static_cast<size_t>(count));
}

void appendInteger(ByteBuffer& out, long long value) {
    if (value < 0) {
        out.append('-');
        // Negating in unsigned arithmetic keeps the smallest long long from overflowing: it
        // becomes 9223372036854775808.
        appendUnsigned(out, 0ull - static_cast<unsigned long long>(value));
    } else {
        appendUnsigned(out, static_cast<unsigned long long>(value));
    }
}

} // namespace quillmere
