#pragma once

#include <QString>

namespace quillmere {

// Texts of a desktop notification as the recorder stores them.
class NotificationText {
public:
    static constexpr int maxTitle = 256;
    static constexpr int maxBody = 2048;
    static constexpr int maxIdentifier = 255;

    // The body without its markup: tags removed, the five named entities and numeric character
    // references decoded. A '<' that starts no tag stays.
    static QString plainText(const QString& markup);
    // At most `limit` UTF-16 units, never ending in half a surrogate pair; trimmed.
    static QString bounded(const QString& text, int limit);
};

} // namespace quillmere
