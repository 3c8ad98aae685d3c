#pragma once

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileCatchUp.h"
#include "NotchCore/Support/WriteRetry.h"
#include "NotchCore/Voice/DictationHistory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere {

// The dictation history on disk: dictation.json in the application folder, one JSON array of
// entries, newest first, at most 200 entries and 2 MiB of text besides the newest. Every change
// rewrites the file (0600 before it takes its name, folder 0700); an empty history has no file,
// unless the file is linked in from elsewhere: that one then holds an empty list.
// A file that cannot be read is set aside under a fresh name ("dictation-damaged-<UUID>.json")
// and the history starts empty; while it cannot be set aside it stays in place and no change is
// written, so it is never overwritten. A byte that is not UTF-8 costs that character only.
// A write that fails (no room, no permission, a file in the way that must not be written over)
// leaves the list in memory and marks the history unsaved with the cause; the next change, a
// `retry`, or the store itself on the scheduler (2 s after the failure, then twice as long each
// time up to a minute) writes it again, joined with what the file then holds. A write replaces
// only the version it last read or wrote: another program's, put in place just before, is joined
// and written again, and one a write cut off left beside the file is joined at the next start.
// Main thread only.
class DictationStore final : public DictationHistory {
public:
    static constexpr int limit = 200;
    static constexpr qsizetype budget = 2 * 1024 * 1024;
    // A larger file is not read: it cannot be one this store wrote.
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;
    static constexpr const char* fileName = "dictation.json";

    // The application folder, which the note store shares; not created here.
    static QString supportDirectory();

    // `directory`: none means the application folder. Creates the folder and reads the file.
    // `mover` sets an unreadable file aside; none renames. Retries go through `scheduler` (by
    // default the event loop's, once there is one); it must outlive the store.
    // `renames` (none: the system's) must outlive the store too.
    explicit DictationStore(const std::optional<QString>& directory = std::nullopt,
                            FileAside::Mover mover = {}, Scheduler* scheduler = nullptr,
                            FileRenameCalls* renames = nullptr);

    QList<DictationEntry> entries() const override { return entries_; }
    const QString& filePath() const { return file_.path(); }
    // Where the history that could not be read is kept: set aside, or still in place; none when
    // it was read or there was none.
    const std::optional<QString>& unreadableFile() const { return file_.unreadableFile; }
    // While the file cannot be opened and stays in place unread: the system's error number.
    int readError() const { return file_.readError; }
    std::optional<UnreadableFile> unreadable() const override;

    // Files a delivered text; true when the list changed, written or not (a failed write leaves
    // the history unsaved).
    bool add(const DictationEntry& entry);
    void remove(const QUuid& id) override;
    void clear() override;
    std::optional<FileProblem::Failure> unsaved() const override { return unsaved_; }
    void retry() override;
    void whenRetried(std::function<void()> done) override { whenRetried_ = std::move(done); }

    // Pure rules.
    static QList<DictationEntry> insert(const DictationEntry& entry,
                                        const QList<DictationEntry>& list, int limit,
                                        qsizetype budget);
    // The newest entry always; the older ones while their text fits the budget together.
    static QList<DictationEntry> keep(const QList<DictationEntry>& list, qsizetype budget);
    static qsizetype size(const DictationEntry& entry);
    static qsizetype totalBytes(const QList<DictationEntry>& list);

    static QByteArray encode(const QList<DictationEntry>& list);
    // None when the data is not a complete, well-formed history. Of entries that repeat an id the
    // first keeps it; a later one with a text of its own stays under a new id made from its id
    // and text.
    static std::optional<QList<DictationEntry>> decode(const QByteArray& data);

private:
    // A write that did not go through: what the page names and what the log says.
    struct Failed {
        FileProblem::Failure failure;
        QString why;
    };

    // Writes the list; false when it could not (the history is then unsaved and a retry waits).
    bool save();
    // None when the list is on disk: written now, or with nothing of the store's to write.
    std::optional<Failed> write(bool& wrote);
    // Joins what another program wrote since the store last read or wrote the file into the
    // list; the failure while the file there must not be replaced.
    std::optional<Failed> catchUp();
    // Joins `theirs`, grown from `base`, into the list entry by entry, newest first, within the
    // limit and the budget; an entry whose text both sides changed keeps both texts.
    void join(const QList<DictationEntry>& base, const QList<DictationEntry>& theirs);
    // `entry` under an id of its own, made from its id and text, for a text kept beside another
    // one of the same id.
    static DictationEntry apart(const DictationEntry& entry);

    FileCatchUp file_;
    QList<DictationEntry> entries_;
    // The entries of the file's version in `file_.seen`: what the store last read or wrote.
    QList<DictationEntry> base_;
    std::optional<FileProblem::Failure> unsaved_;
    // The cause of the last failed write logged, so that retries do not repeat it.
    std::optional<QString> loggedFailure_;
    WriteRetry retry_;
    std::function<void()> whenRetried_;
};

} // namespace quillmere
