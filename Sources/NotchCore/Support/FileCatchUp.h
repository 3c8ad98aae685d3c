#pragma once

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/KeptInotify.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// What a store knows of a data file that another instance may write as well (where the data
// folder cannot be locked), and the look it takes before each write: whether the file is still the
// version it last read or wrote and, if not, what it may do with what is there now. It also takes
// up the store's first read and sets a damaged file aside, saying so in the store's log.
class FileCatchUp {
public:
    enum class Step {
        // Still the version last seen: there is nothing to join.
        unchanged,
        // Read (or gone, which holds nothing): join what `decode` took in against the base.
        join,
        // Gone, after a time out of reach (unopenable, or damaged in place): nothing says that
        // another session removed what the store has, so it joins against an empty base and the
        // store's list stands whole. A file that reads again joins as `join` does, against the
        // version last read or written: the time out of reach changed nothing of that version.
        joinAll,
        // Nothing readable to join (set aside as damaged): the store keeps its own list.
        keepOurs,
        // There but cannot be read (no permission, over the bound, a folder in its place): it
        // must not be written over. `errorNumber` says why.
        unopenable,
        // Damaged and still in place, as it could not be set aside: it must not be written over.
        // `errorNumber` says why it could not be moved.
        damagedInPlace,
    };
    // What the look before a write found, and what the store may do about it.
    struct Finding {
        Step step = Step::unchanged;
        int errorNumber = 0;
        // For a step that blocks the write: why, for the log.
        QString why;

        // The file there must not be written over now.
        bool blocks() const { return step == Step::unopenable || step == Step::damagedInPlace; }
    };

    // For a step that joins (join, joinAll, keepOurs): readies the store's `base` and what the
    // file holds, `theirs`, for the merge. joinAll joins against an empty base; keepOurs joins what
    // the store already had, so the list stands.
    template <typename List> static void prepareJoin(Step step, List& base, List& theirs) {
        if (step == Step::joinAll) {
            base.clear();
        } else if (step == Step::keepOurs) {
            theirs = base;
        }
    }

    // The store's own log lines about its file, each with one `%1`.
    struct LogTexts {
        // Set aside as damaged: the new file name.
        QString setAside;
        // Damaged and cannot be set aside: the move's error.
        QString notSetAside;
        // Cannot be opened and left in place: the cause.
        QString leftInPlace;
    };

    // A file of at most `maximumSize` bytes. `mover` sets a damaged file aside (none renames);
    // what happens to the file is logged under `log`, which must outlive this, in `texts`.
    FileCatchUp(QString path, qint64 maximumSize, FileAside::Mover mover,
                const QLoggingCategory& log, LogTexts texts);

    const QString& path() const { return path_; }
    qint64 maximumSize() const { return maximumSize_; }

    // Takes up the store's first read of the file: `contents` as `FileAside::read` gave them and
    // whether their bytes decoded. True when the store takes what decoded as its list; otherwise
    // there was nothing, or the file was left where it is or set aside (said in the log).
    bool start(const FileAside::Contents& contents, bool decoded);

    // `decode` takes in the file's bytes when it reads, false when they do not decode (the file
    // then counts as damaged and is set aside). A store that writes after a join calls `joined`
    // first.
    Finding look(const std::function<bool(const QByteArray&)>& decode);
    // After the join: the version in place is the one the look found, when it found one to know.
    void joined();
    // Writes `data` in place of the version `seen`, never over another version unread
    // (`SafeFileWriter::Steps::keepUnread`); `seen` is then the version written. A version
    // another program put there meanwhile comes back in `replaced`, for `takeKept`.
    SafeFileWriter::Result
    write(const QByteArray& data,
          SafeFileWriter::Folder folder = SafeFileWriter::Folder::makePrivate);
    // Stores a list with nothing left in it: a plain file goes, but one the user links in from
    // elsewhere is written through the link with `emptyList`, so that the link stays and the
    // file where it leads holds the empty list, not the last entry. A version another program
    // put there meanwhile is not removed unread: it comes back in `replaced`, as from `write`.
    SafeFileWriter::Result clear(const QByteArray& emptyList);

    // Takes in another program's version that a write replaced, or that a start found kept
    // (`keptVersions`): true when `decode` took it in; it then goes with the next `dropJoined`.
    // One that cannot be read or does not decode is set aside as a damaged file is, or else stays
    // where it is: it is never removed.
    bool takeKept(const SafeFileWriter::Kept& kept,
                  const std::function<bool(const QByteArray&)>& decode);
    // Once the file holds what `takeKept` took in: the kept versions go.
    void dropJoined();
    // The versions of another program's that writes cut off before they joined them left
    // beside the file, for `takeKept` at the start.
    QList<SafeFileWriter::Kept> keptVersions() const;

    // The renames of every write; none: the system's. For tests.
    FileRenameCalls* renames = nullptr;

    // The file's version the store last read or wrote; none when not known, so that the next look
    // reads the file.
    std::optional<FileAside::Stamp> seen;
    // Where the file that could not be read is kept: set aside, or still in place (`path`); none
    // when it was read or there was none.
    std::optional<QString> unreadableFile;
    // What is kept there is not the file as it was but another program's version a write
    // replaced, set aside as it did not decode.
    bool unreadableIsKept = false;
    // While the file cannot be opened and stays in place unread: the system's error number.
    int readError = 0;

private:
    // Moves the damaged file aside; false (logged, `errno` set) when it cannot.
    bool setAside();
    QString fileName() const;
    // Why the file is out of reach, for the log.
    QString cause(int errorNumber) const;

    QString path_;
    qint64 maximumSize_;
    FileAside::Mover mover_;
    const QLoggingCategory& log_;
    LogTexts texts_;
    // The version the last look read, if it read one.
    std::optional<FileAside::Stamp> found_;
    // Kept versions taken in, to go once the file holds them.
    QList<QByteArray> joinedKept_;
    // The instance every write watches its new contents in: kept, as a close of one holds a
    // write up for milliseconds.
    std::unique_ptr<KeptInotify> inotify_ = std::make_unique<KeptInotify>();
    // The file system has no exchange: said once.
    bool saidWithoutExchange_ = false;
    bool saidWithoutWatch_ = false;
    // Says once what the write fell back to where the system refused it an exchange or a watch.
    void noteFallbacks(const SafeFileWriter::Result& result);
    // The steps of a write or removal that replaces only the version `seen`.
    SafeFileWriter::Steps keepingUnread() const;
    // Moves a kept version that cannot be joined to a damaged file's name; false when it stays.
    bool setKeptAside(const QByteArray& name);
};

} // namespace quillmere
