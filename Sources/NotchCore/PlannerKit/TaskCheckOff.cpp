#include "NotchCore/PlannerKit/TaskCheckOff.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

namespace quillmere {

namespace {

struct Snapshot {
    QByteArray text;
    struct stat st {};
};

// The item as it is now: a plain file (a link is never written through), within the bound.
std::optional<Snapshot> snapshot(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    Snapshot shot;
    if (::fstat(fd, &shot.st) != 0 || !S_ISREG(shot.st.st_mode) ||
        shot.st.st_size > VdirFolder::maxItemBytes) {
        ::close(fd);
        return std::nullopt;
    }
    shot.text.resize(qsizetype(shot.st.st_size) + 1);
    qsizetype got = 0;
    while (got < shot.text.size()) {
        const ssize_t n = ::read(fd, shot.text.data() + got, size_t(shot.text.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    ::close(fd);
    if (got > VdirFolder::maxItemBytes) {
        return std::nullopt;
    }
    shot.text.truncate(got);
    return shot;
}

bool same(const Snapshot& a, const Snapshot& b) {
    return a.st.st_ino == b.st.st_ino && a.st.st_dev == b.st.st_dev &&
           a.st.st_size == b.st.st_size && a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec &&
           a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec && a.text == b.text;
}

// The temporary files (device and inode, whichever path leads to them) check-offs of this
// process are writing, which a removal of leftovers running on another thread must not take.
using FileKey = std::pair<dev_t, ino_t>;
std::mutex& writingLock() {
    static std::mutex lock;
    return lock;
}
std::set<FileKey>& writing() {
    static std::set<FileKey> files;
    return files;
}

// A temporary file beside `folder`'s item `name`, made and marked as being written at once.
int makeTemporary(const QByteArray& folder, const QByteArray& name, QByteArray& path,
                  FileKey& key) {
    path = (folder == "/" ? folder : folder + '/') + VdirFolder::temporaryTemplate(name);
    const std::lock_guard hold(writingLock());
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        key = {st.st_dev, st.st_ino};
        writing().insert(key);
    }
    return fd;
}

// The write is over (the temporary renamed or removed): a leftover of that name is one no more.
void dropTemporary(const FileKey& key) {
    const std::lock_guard hold(writingLock());
    writing().erase(key);
}

// The whole file as the parser reads it, less the to-do's own check-off properties: what a
// check-off has to leave as it was. Takes those properties out of `todo`.
QByteArray beyondCheckOff(const ICalDocument& document, icalcomponent* todo) {
    for (const icalproperty_kind kind :
         {ICAL_STATUS_PROPERTY, ICAL_COMPLETED_PROPERTY, ICAL_PERCENTCOMPLETE_PROPERTY,
          ICAL_LASTMODIFIED_PROPERTY, ICAL_DTSTAMP_PROPERTY, ICAL_SEQUENCE_PROPERTY}) {
        while (icalproperty* property = icalcomponent_get_first_property(todo, kind)) {
            icalcomponent_remove_property(todo, property);
            icalproperty_free(property);
        }
    }
    char* text = icalcomponent_as_ical_string_r(document.root());
    QByteArray out(text ? text : "");
    std::free(text);
    return out;
}

void logFailure(const SafeFileWriter::Result& result, const QString& path) {
    // The cause as the user reads it, then the writer's own account of the step that failed:
    // two clauses, not one run-on sentence.
    qCWarning(Log::planner()).noquote()
        << QStringLiteral("Задача не сохранилась: %1; %2")
               .arg(FileProblem::reason({result.errorNumber, result.subject, path}), result.error);
}

} // namespace

TaskCheckOff::Outcome TaskCheckOff::apply(const QString& root, const QString& id, bool completed,
                                          Date now, const std::function<void()>& beforeReplace) {
    const auto item = VdirFolder::itemPath(root, id);
    if (!item) {
        return Outcome::refused;
    }
    const QByteArray path = QFile::encodeName(*item);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto before = snapshot(path);
        // A file without write permission stays as it is, whoever runs us (root included).
        if (!before || !(before->st.st_mode & S_IWUSR) || ::access(path.constData(), W_OK) != 0) {
            return Outcome::refused;
        }
        const ICalDocument document(before->text);
        icalcomponent* todo = document.isValid() ? TaskFile::master(document) : nullptr;
        // A to-do libical misread would be patched blind; a repeating one would end its series.
        if (!todo || icalcomponent_count_errors(todo) > 0 || TaskFile::isRepeating(todo)) {
            return Outcome::refused;
        }
        if (TaskFile::isCompleted(todo) == completed) {
            return Outcome::unchanged;
        }
        const auto text = TaskFile::patched(before->text, completed, now);
        if (!text) {
            return Outcome::refused;
        }
        {
            // The text and the parser must agree on which component is the to-do: the patch
            // may change that one's check-off lines and nothing else the parser sees.
            const ICalDocument check(*text);
            icalcomponent* patchedTodo = check.isValid() ? TaskFile::master(check) : nullptr;
            if (!patchedTodo || TaskFile::isCompleted(patchedTodo) != completed ||
                beyondCheckOff(check, patchedTodo) != beyondCheckOff(document, todo)) {
                return Outcome::refused;
            }
        }

        // Written as every file of the user's is: the way to it walked and judged, the mode,
        // group, access list and attributes kept, the contents whole on disk before they replace
        // the item. The temporary has the calendar's own leftover name.
        FileKey key{};
        SafeFileWriter::Steps steps;
        steps.makeTemporary = [&key](const QByteArray& folder, const QByteArray& name,
                                     QByteArray& temporary) {
            return makeTemporary(folder, name, temporary, key);
        };
        // Read it once more just before replacing it: another program may have written it.
        steps.beforeReplace = [&] {
            if (beforeReplace) {
                beforeReplace();
            }
            const auto current = snapshot(path);
            return current && same(*before, *current);
        };
        const SafeFileWriter::Result result =
            SafeFileWriter::write(*item, *text, SafeFileWriter::Folder::keep, steps);
        dropTemporary(key);
        if (result.ok) {
            return Outcome::written;
        }
        if (result.changed) {
            continue;
        }
        logFailure(result, *item);
        // Someone else's item, or a way to it that is not the user's: not ours to replace.
        return result.errorNumber == EPERM || result.errorNumber == ELOOP ? Outcome::refused
                                                                          : Outcome::failed;
    }
    qCWarning(Log::planner()).noquote()
        << QStringLiteral("Задача менялась во время записи и не сохранилась");
    return Outcome::failed;
}

void TaskCheckOff::removeLeftovers(const QStringList& paths) {
    int removed = 0;
    for (const QString& path : paths) {
        const QByteArray file = QFile::encodeName(path);
        const qsizetype slash = file.lastIndexOf('/');
        if (slash < 0 || !VdirFolder::isTemporary(file.mid(slash + 1))) {
            continue;
        }
        // Never through a way that is not the user's, as no write goes that way; and then in
        // the very folder judged, held, whatever its name leads to by now.
        const LinuxAccounts accounts;
        const PathWalk::Outcome way =
            PathWalk::walk(slash == 0 ? QByteArray("/") : file.left(slash), PathWalk::Last::folder,
                           false, accounts);
        if (way.finding || !way.folder) {
            continue;
        }
        const QByteArray name = file.mid(slash + 1);
        const std::lock_guard hold(writingLock());
        struct stat st {};
        // Never through a link, never another user's file.
        if (::fstatat(way.folder.descriptor(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            writing().count({st.st_dev, st.st_ino})) {
            continue;
        }
        if (::unlinkat(way.folder.descriptor(), name.constData(), 0) == 0) {
            ++removed;
        }
    }
    if (removed > 0) {
        qCInfo(Log::planner()).noquote()
            << QStringLiteral("Удалены временные файлы прерванных записей задач: %1").arg(removed);
    }
}

} // namespace quillmere
