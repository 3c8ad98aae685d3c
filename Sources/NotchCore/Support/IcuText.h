#pragma once

#include <QString>

#include <unicode/unistr.h>

namespace quillmere {

// Qt's and ICU's strings are both UTF-16: the conversions copy the code units as they are.
inline QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

inline icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), text.size());
}

} // namespace quillmere
