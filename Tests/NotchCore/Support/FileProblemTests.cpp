/*
 * Checks how FileProblem turns an errno value into a cause and a Russian reason, and how
 * FileCatchUp's look before a write reports a file it must not write over. The first test maps
 * each listed errno to its cause and wording. The second shows that any other number falls to
 * Cause::other with the system's own text. The last arranges three bad files in a temporary folder
 * and runs look with a checker that wants a leading '['. It then requires that the reported reason
 * hold no Latin letter once the file name is taken out.
 */
#include "CategoryLog.h"
#include "NotchCore/Support/FileCatchUp.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/Log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace quillmere;

TEST(FileProblem, NamesTheCauseTheSystemGave) {
    struct Case {
        int errorNumber;
        FileProblem::Cause cause;
        const char* reason;
    };
    const Case cases[] = {
        {0, FileProblem::Cause::none, "файл не удалось записать"},
        {ENOSPC, FileProblem::Cause::noRoom, "на диске нет места"},
        {EDQUOT, FileProblem::Cause::noRoom, "на диске нет места"},
        {EACCES, FileProblem::Cause::noPermission, "нет прав на запись в папку"},
        {EPERM, FileProblem::Cause::noPermission, "нет прав на запись в папку"},
        {EROFS, FileProblem::Cause::readOnly, "диск доступен только для чтения"},
        {ENOTDIR, FileProblem::Cause::notFolder, "на месте папки лежит файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        EXPECT_EQ(FileProblem::causeOf(c.errorNumber), c.cause);
        EXPECT_EQ(FileProblem::reason(c.errorNumber).toStdString(), c.reason);
    }
}

TEST(FileProblem, AnyOtherErrorKeepsItsOwnWordsAndNeverUnknown) {
    EXPECT_EQ(FileProblem::causeOf(EIO), FileProblem::Cause::other);
    EXPECT_EQ(FileProblem::reason(EIO), FileProblem::systemText(EIO));
    EXPECT_FALSE(FileProblem::systemText(EIO).isEmpty());
    // The numbers include zero, a negative value and a large one. For each of them, systemText
    // still must not fall back to an "Unknown error" wording.
    for (const int number : {0, EIO, ENOSPC, 4095, -3}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(FileProblem::systemText(number).contains(QLatin1String("Unknown error")));
    }
}

// What the look before a write says about a file it must not write over goes into a Russian log
// line ("Заметки не записаны: …"): every word of it is Russian but the file's own name.
TEST(FileProblem, TheLookBeforeAWriteSpeaksOneLanguage) {
    const struct {
        const char* name;
        std::function<bool(const QString& path)> arrange;
        // The third row's mover always fails and reports a Russian error, so the damaged file
        // cannot be set aside.
        FileAside::Mover mover;
        FileCatchUp::Step step;
    } rows[] = {
        {"a folder in its place",
         [](const QString& path) { return QDir().mkpath(path); },
         {},
         FileCatchUp::Step::unopenable},
        {"larger than is read",
         [](const QString& path) {
             QFile file(path);
             // 64 bytes exceed the 32 passed to FileCatchUp below as the amount it reads, so the
             // file counts as unopenable rather than damaged.
             return file.open(QIODevice::WriteOnly) && file.write(QByteArray(64, ' ')) == 64;
         },
         {},
         FileCatchUp::Step::unopenable},
        {"damaged and not set aside",
         [](const QString& path) {
             QFile file(path);
             // A single '{' fits within the limit but fails the checker, which wants data starting
             // with '['.
             return file.open(QIODevice::WriteOnly) && file.write("{") == 1;
         },
         [](const QString&, const QString&, QString* error) {
             *error = QStringLiteral("отказано");
             return false;
         },
         FileCatchUp::Step::damagedInPlace},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        ASSERT_TRUE(row.arrange(path));
        test::CategoryLog log("com.orvak.notch.notes");
        // The three templates word a file set aside, one not set aside and one left in place. Each
        // is Russian, so the reason they join into stays Russian.
        FileCatchUp file(path, 32, row.mover, Log::notes(),
                         {QStringLiteral("отложен как %1"), QStringLiteral("не отложен: %1"),
                          QStringLiteral("оставлен на месте: %1")});

        const FileCatchUp::Finding found =
            file.look([](const QByteArray& data) { return data.startsWith('['); });

        EXPECT_EQ(found.step, row.step);
        QString words = found.why;
        // The file name is Latin, so it is removed before checking that no Latin letter remains.
        words.remove(QStringLiteral("notes.json"));
        EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << found.why.toStdString();
    }
}
