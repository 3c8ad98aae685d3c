// Another program writes into the file in place (opened with truncation, as editors, a shell's
// redirection and `cp` do) in the moment between the exchange that put the writer's file in
// place and the writer's look at what it put there. That inode is then the other program's
// version: it is never reported as the writer's, so that the next look reads it; whether the
// writer watched the file for it or, given no inotify instance, read it back.
#include "InterposedFileRenames.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray inPlaceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Truncates the file and writes `data` into the same inode, then sets its modification time
// back to what it was before, as `cp -p` does, or as a clock coarser than the moment leaves it.
bool writeInPlaceKeepingTime(const QString& path, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) {
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool wrote = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timed = ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && wrote && timed;
}

struct InPlaceCase {
    const char* why;
    std::function<bool(const QString&)> write;
    QByteArray left;
};

const InPlaceCase inPlaceCases[] = {
    {"nothing written: the version is the writer's", [](const QString&) { return true; }, "ours"},
    {"a longer text", [](const QString& p) { return writeInPlace(p, "their text"); }, "their text"},
    {"emptied, nothing written yet", [](const QString& p) { return writeInPlace(p, ""); }, ""},
    {"as many bytes", [](const QString& p) { return writeInPlace(p, "them"); }, "them"},
    // Size and modification time as the writer left them: only the change time, which the
    // writer's own renames move too, differs, and not at all within one tick of a coarse clock.
    {"as many bytes, the time set back",
     [](const QString& p) { return writeInPlaceKeepingTime(p, "them"); }, "them"},
};

// Writes "ours" over "read" with every case's write ordered right after the exchange, through
// `inotify`, which gives a watch or not (`watched`).
void writeEachCase(InotifyCalls& inotify, bool watched) {
    for (const InPlaceCase& c : inPlaceCases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        ASSERT_TRUE(replaceByRename(path, "read"));
        InterposedFileRenames renames;
        bool wrote = false;
        renames.afterExchange = [&] { wrote = c.write(path); };
        SafeFileWriter::Steps steps;
        steps.keepUnread = true;
        steps.replaces = FileAside::stampOf(path);
        steps.replacedMaximum = 1024;
        steps.renames = &renames;
        steps.inotify = &inotify;

        const SafeFileWriter::Result result =
            SafeFileWriter::write(path, "ours", SafeFileWriter::Folder::makePrivate, steps);

        ASSERT_TRUE(wrote) << "the other program wrote in between";
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(inPlaceBytes(path), c.left);
        EXPECT_FALSE(result.replaced) << "the version read is the one replaced";
        EXPECT_EQ(result.withoutWatch, !watched) << "the fallback is told to the caller";
        if (c.left == "ours") {
            EXPECT_EQ(result.written, FileAside::stampOf(path)) << "the writer's own version";
        } else {
            EXPECT_FALSE(result.written) << "the next look reads the file";
        }
    }
}

} // namespace

TEST(InPlaceWrites, AnotherProgramsWriteIntoTheFileJustPutInPlaceIsNotTakenForTheWritersOwn) {
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    RefusingInotifyCalls inotify(refusals);

    writeEachCase(inotify, true);

    EXPECT_EQ(refusals->watchesAdded, int(std::size(inPlaceCases))) << "each write watched";
}

TEST(InPlaceWrites, WithoutAWatchTheWriteIsToldByItsBytes) {
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    refusals->instance = EMFILE;
    RefusingInotifyCalls inotify(refusals);

    writeEachCase(inotify, false);

    EXPECT_EQ(refusals->instancesAsked, int(std::size(inPlaceCases)));
}
