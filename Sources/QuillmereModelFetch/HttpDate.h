#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <optional>

namespace quillmere {

// A date as HTTP headers carry it (Last-Modified, If-Range): the fixed form
// "Sun, 06 Nov 1994 08:49:37 GMT" and the two older forms a recipient must still read,
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994". Names and "GMT" are matched
// exactly, as the grammar spells them.
class HttpDate {
public:
    HttpDate() = delete;

    // The moment `text` names, in UTC; none when it is not an HTTP date. A two-digit year is the
    // latest one with those digits that lies at most 50 years after `now`.
    static std::optional<QDateTime> parse(QByteArrayView text,
                                          const QDateTime& now = QDateTime::currentDateTimeUtc());
};

} // namespace quillmere
