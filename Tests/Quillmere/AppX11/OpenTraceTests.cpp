// How the traced walk reads a tracer's record: every way around the walk it must catch, shown
// on records written as strace -f -y writes them.
#include "OpenTrace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere::test;

namespace {

// The folders a walk of these records starts from, and what it holds open first.
const QByteArrayList starts{"/", "/h"};
// Opens "/h" by whole path, which counts as walked because "/h" is in starts and the open has
// O_DIRECTORY; then opens "d" in it as a single name with O_NOFOLLOW|O_DIRECTORY, so descriptor 4
// is a walked folder that most cases below open names in.
const QByteArray walkedHome =
    "10 openat(AT_FDCWD</w>, \"/h\", O_RDONLY|O_PATH|O_DIRECTORY) = 3</h>\n"
    "10 openat(3</h>, \"d\", O_RDONLY|O_NOFOLLOW|O_PATH|O_DIRECTORY) = "
    "4</h/d>\n";

// Reads a record through OpenTrace::read and returns the last Open whose path equals path; the
// last one matters when two calls reach the same path, such as a file opened and then reopened
// through /proc/self/fd, where the reopen takes its path from the returned descriptor.
std::optional<OpenTrace::Open> lastOf(const QByteArray& record, const QByteArray& path) {
    // The folder and record are removed when this returns, which is only after read has copied out
    // every Open.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("record"));
    QFile out(file);
    // A short write counts as a failure, so a case never reads half a record; the caller's ASSERT
    // then fails on the empty result.
    if (!out.open(QIODevice::WriteOnly) || out.write(record) != record.size()) {
        return std::nullopt;
    }
    // Closing flushes the data before read opens the same file by name.
    out.close();
    std::optional<OpenTrace::Open> last;
    // Only the paths matter here; each Open's path is already cleaned, so "/h/d/f" matches however
    // the name was reached.
    for (const OpenTrace::Open& open : OpenTrace::read(file, starts)) {
        if (open.path == path) {
            last = open;
        }
    }
    return last;
}

} // namespace

// Each case gives a record, the path it reaches and whether that reach counts as judged. For
// example, in the closed-folder case, close removes 4 from the table, and the whole-path reopen of
// "/h/d" is not a walk start, so the new 4 is unwalked and "f" in it is not judged.
TEST(OpenTrace, EveryWayAroundTheWalkIsCaught) {
    const struct {
        const char* name;
        QByteArray record;
        QByteArray path;
        // judged is compared with Open::judged() on the last Open at path.
        bool judged;
    } cases[] = {
        {"a name in a walked folder, no link followed",
         walkedHome + "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW|O_CLOEXEC) = 5</h/d/f>\n",
         "/h/d/f", true},
        {"a name in a walked folder, a link followed",
         walkedHome + "10 openat(4</h/d>, \"f\", O_RDONLY|O_CLOEXEC) = 5</h/d/f>\n", "/h/d/f",
         false},
        {"a whole path", "10 openat(AT_FDCWD</w>, \"/h/d/f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n",
         "/h/d/f", false},
        {"a name in a folder opened by path",
         "10 openat(AT_FDCWD</w>, \"/h/d\", O_RDONLY|O_PATH|O_DIRECTORY) = 4</h/d>\n"
         "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n",
         "/h/d/f", false},
        {"a name in a folder opened by name from one opened by path",
         "10 openat(AT_FDCWD</w>, \"/h/d\", O_RDONLY|O_PATH|O_DIRECTORY) = 4</h/d>\n"
         "10 openat(4</h/d>, \"e\", O_RDONLY|O_NOFOLLOW|O_PATH|O_DIRECTORY) = 6</h/d/e>\n"
         "10 openat(6</h/d/e>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/e/f>\n",
         "/h/d/e/f", false},
        {"a descriptor number whose walked folder was closed and taken by a path's",
         walkedHome + "10 close(4</h/d>)                      = 0\n"
                      "10 openat(AT_FDCWD</w>, \"/h/d\", O_RDONLY|O_DIRECTORY) = 4</h/d>\n"
                      "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n",
         "/h/d/f", false},
        {"an O_PATH open read back through /proc/self/fd",
         walkedHome + "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW|O_PATH) = 5</h/d/f>\n"
                      "10 openat(AT_FDCWD</w>, \"/proc/self/fd/5\", O_RDONLY) = 6</h/d/f>\n",
         "/h/d/f", false},
        {"a judged open read back through /proc/self/fd",
         walkedHome + "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n"
                      "10 openat(AT_FDCWD</w>, \"/proc/self/fd/5\", O_RDONLY) = 6</h/d/f>\n",
         "/h/d/f", true},
        {"a descriptor duplicated from an O_PATH one and read back",
         walkedHome + "10 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW|O_PATH) = 5</h/d/f>\n"
                      "10 dup(5</h/d/f>)                       = 7</h/d/f>\n"
                      "10 openat(AT_FDCWD</w>, \"/proc/self/fd/7\", O_RDONLY) = 6</h/d/f>\n",
         "/h/d/f", false},
        {"a rename by path", "10 rename(\"/h/d/a\", \"/h/d/f\") = 0\n", "/h/d/f", false},
        {"a rename in the walked folder",
         walkedHome + "10 renameat2(4</h/d>, \"a\", 4</h/d>, \"f\", RENAME_NOREPLACE) = 0\n",
         "/h/d/f", true},
        {"an unlink in a folder opened by path",
         "10 openat(AT_FDCWD</w>, \"/h/d\", O_RDONLY|O_DIRECTORY) = 4</h/d>\n"
         "10 unlinkat(4</h/d>, \"f\", 0) = 0\n",
         "/h/d/f", false},
        {"a thread's open in a folder its process walked",
         walkedHome +
             "10 clone3({flags=CLONE_VM|CLONE_FS|CLONE_FILES|CLONE_THREAD, exit_signal=0}, 88) "
             "= 11\n"
             "11 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n",
         "/h/d/f", true},
        {"a call cut in two while another process ran",
         "10 openat(AT_FDCWD</w>, \"/h\", O_RDONLY|O_PATH|O_DIRECTORY <unfinished ...>\n"
         "12 close(9</x>)                       = 0\n"
         "10 <... openat resumed>)             = 3</h>\n"
         "10 openat(3</h>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/f>\n",
         "/h/f", true},
        {"a walked folder given a number another thread's close freed, written before the "
         "close's end",
         "10 openat(AT_FDCWD</w>, \"/h/d\", O_RDONLY|O_DIRECTORY) = 4</h/d>\n"
         "10 clone3({flags=CLONE_VM|CLONE_FS|CLONE_FILES|CLONE_THREAD, exit_signal=0}, 88) = 11\n"
         "10 close(4</h/d> <unfinished ...>\n"
         "11 openat(AT_FDCWD</w>, \"/h\", O_RDONLY|O_PATH|O_DIRECTORY) = 3</h>\n"
         "11 openat(3</h>, \"d\", O_RDONLY|O_NOFOLLOW|O_PATH|O_DIRECTORY) = 4</h/d>\n"
         "10 <... close resumed>)             = 0\n"
         "11 openat(4</h/d>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/d/f>\n",
         "/h/d/f", true},
        {"a child whose own descriptor table is another process's copy, walked anew",
         "10 fork() = 13\n"
         "13 openat(AT_FDCWD</w>, \"/\", O_RDONLY|O_PATH|O_DIRECTORY) = 3</>\n"
         "13 openat(3</>, \"h\", O_RDONLY|O_NOFOLLOW|O_PATH|O_DIRECTORY) = 4</h>\n"
         "13 openat(4</h>, \"f\", O_RDONLY|O_NOFOLLOW) = 5</h/f>\n",
         "/h/f", true},
    };
    // The cases share only the starts; each reads its own record, so descriptors and pids start
    // fresh every time.
    for (const auto& c : cases) {
        // On failure, the message names the case that failed.
        SCOPED_TRACE(c.name);
        const std::optional<OpenTrace::Open> open = lastOf(c.record, c.path);
        // ASSERT leaves the whole test when no Open reached the path, so later cases do not run
        // after such a failure.
        ASSERT_TRUE(open.has_value());
        // On a mismatch, describe() shows the call, folder, name and flags, and for a /proc reopen
        // it also shows how the source descriptor was opened.
        EXPECT_EQ(open->judged(), c.judged) << open->describe().toStdString();
    }
}
