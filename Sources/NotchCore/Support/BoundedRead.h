#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere {

// The whole of the regular file at `path`, at most `limit` bytes of it; none when the file is
// missing, unreadable, not a regular file (a pipe would block the reader) or larger.
std::optional<QByteArray> readBounded(const QString& path, qint64 limit);

} // namespace quillmere
