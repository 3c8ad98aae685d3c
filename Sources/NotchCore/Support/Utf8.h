#pragma once

#include <QByteArray>

namespace quillmere {

// Text read from files the user or another program may have touched.
class Utf8 {
public:
    Utf8() = delete;

    // `data` with every ill-formed sequence (a stray or truncated byte, an overlong form, a
    // surrogate, a code point past U+10FFFF) replaced by one U+FFFD per maximal invalid part, so
    // a bad byte costs one character and no more. Well-formed data comes back as it is.
    static QByteArray repaired(const QByteArray& data);
};

} // namespace quillmere
