#pragma once

#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

class QLoggingCategory;

namespace quillmere {

// A file in the user's folders opened for reading only when it is the user's own: the folder it
// lies in is walked and judged (PathWalk), the name is opened in the folder so held, a link there
// is not followed, and what was opened must be a plain file owned by the user. Anything else (a
// link, another user's file, a folder, a pipe, a way through a folder others may change) is what
// another user could have put there while the folder was open to others: it is not the user's
// and counts as missing. The descriptor is judged, not the name, so a name swapped after the look
// changes nothing. Qt Core alone, so the helper programs build it in too.
class OwnFile {
public:
    OwnFile() = default;

    // Who may write the file for it to count: `userAlone` leaves out one that the group or others
    // may write (for a file the program runs on, such as the speech model).
    enum class Writers { anyone, userAlone };

    // Opens the file at `path`.
    static OwnFile open(const QString& path, Writers writers = Writers::anyone);
    // Opens `name` in `folder`, a folder the caller's walk judged and holds; `path` names it for
    // the log.
    static OwnFile openIn(const HeldFolder& folder, const QByteArray& name, const QString& path,
                          Writers writers = Writers::anyone);
    // Nothing taken at `path` because of `cause`: a folder not to be trusted, found by the
    // caller's own walk.
    static OwnFile refused(const QString& path, const QString& cause);

    bool isOpen() const { return descriptor_ != nullptr; }
    int descriptor() const { return descriptor_ ? *descriptor_ : -1; }
    // What was opened (when open).
    const struct stat& info() const { return info_; }
    QString path() const { return path_; }
    // Why something there was not taken, in words for the log ("ссылка пользователя nobody");
    // empty when it was taken or nothing is there.
    QString refusal() const { return refusal_; }

    // The whole file from its start, at most `limit` bytes; none when it is not open, larger, or
    // cannot be read.
    std::optional<QByteArray> readAll(qint64 limit) const;
    // A name that opens this very file, whatever is at `path()` by now, for a library that takes
    // only a path: "/proc/self/fd/N", good while this object (or a copy) lives.
    QByteArray descriptorPath() const;

private:
    std::shared_ptr<const int> descriptor_;
    struct stat info_ {};
    QString path_;
    QString refusal_;
};

// Opens and reads the user's files as OwnFile does, and names a file not taken once in the log,
// as "Файл не принят как свой: <path> — <cause>": again only after it was taken or gone meanwhile
// or its cause changed, so a file read at every turn is not named at every turn. Readers on
// several threads may share one, so that what they all meet is named once.
class OwnFileReader {
public:
    explicit OwnFileReader(const QLoggingCategory& category) : category_(category) {}

    OwnFile open(const QString& path, OwnFile::Writers writers = OwnFile::Writers::anyone);
    OwnFile openIn(const HeldFolder& folder, const QByteArray& name, const QString& path,
                   OwnFile::Writers writers = OwnFile::Writers::anyone);
    // The whole of the user's own file at `path`; none when it is not taken or larger than
    // `limit`.
    std::optional<QByteArray> read(const QString& path, qint64 limit);

    // Names `file`'s refusal in the log unless it was the last one named for its path.
    void tell(const OwnFile& file);

private:
    const QLoggingCategory& category_;
    std::mutex lock_;
    QHash<QString, QString> told_; // path -> the cause last named
};

} // namespace quillmere
