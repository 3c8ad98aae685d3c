#pragma once

#include <QString>

namespace quillmere {

// Plain text order for the planner: canonically composed (NFC) texts compared by Unicode code
// point. Case-sensitive and independent of the locale, so "Z" sorts before "a" and Latin before
// Cyrillic, and a letter written with a combining mark sorts like its precomposed form.
class UnicodeOrder {
public:
    // Negative, zero or positive as `a` sorts before, with or after `b`.
    static int compare(const QString& a, const QString& b);
    static bool less(const QString& a, const QString& b) { return compare(a, b) < 0; }
};

} // namespace quillmere
