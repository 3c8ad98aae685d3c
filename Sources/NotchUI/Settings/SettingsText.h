#pragma once

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// The text of an ASCII `key` with its Russian default, both given as literals.
inline QString settingsText(const char* key, const char* fallback) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

} // namespace quillmere
