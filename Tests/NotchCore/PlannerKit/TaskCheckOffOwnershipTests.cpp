// A check-off writes the item as every file of the user's is written: a to-do shared with a group
// keeps that group and its rights, and another user's to-do is not replaced by one of the user's.
#include "CategoryLog.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/Support/FileProblem.h"
#include "VdirFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using test::VdirFixture;

// Runs only as root. Each row sets the file's owner, group and mode by hand, then checks the to-do
// off. Afterwards owner, group and mode must be unchanged.
TEST(TaskCheckOff, KeepsAGroupsRightsAndRefusesAnotherUsersItem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give an item to another group or user";
    }
    // Plain numeric ids. As root, chown accepts them whether or not an account has them.
    constexpr uid_t otherUser = 4812;
    constexpr gid_t sharedGroup = 4242;
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
        TaskCheckOff::Outcome outcome;
    } rows[] = {
        {"the user's to-do shared with a group", ::geteuid(), 0660, TaskCheckOff::Outcome::written},
        {"another user's to-do others may write", otherUser, 0666, TaskCheckOff::Outcome::refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VdirFixture store;
        store.calendar(QStringLiteral("l"));
        const QString path =
            store.item(QStringLiteral("l/t.ics"),
                       VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:Shared")}));
        const QByteArray native = QFile::encodeName(path);
        ASSERT_EQ(::chown(native.constData(), row.owner, sharedGroup), 0);
        ASSERT_EQ(::chmod(native.constData(), row.mode), 0);
        const QByteArray before = VdirFixture::read(path);
        // Captured before the check-off so that the refusal's single log message is caught.
        test::CategoryLog log("com.orvak.notch.planner");

        EXPECT_EQ(TaskCheckOff::apply(store.root(), QStringLiteral("l/t.ics"), true, 0),
                  row.outcome);

        struct stat info {};
        ASSERT_EQ(::stat(native.constData(), &info), 0);
        EXPECT_EQ(info.st_uid, row.owner);
        EXPECT_EQ(info.st_gid, sharedGroup) << "the group keeps its item";
        // The permission bits and the special bits are compared; the file-type bits of st_mode are
        // masked off.
        EXPECT_EQ(info.st_mode & 07777, row.mode) << "and its rights";
        if (row.outcome == TaskCheckOff::Outcome::written) {
            EXPECT_TRUE(VdirFixture::read(path).contains("STATUS:COMPLETED"));
        } else {
            EXPECT_EQ(VdirFixture::read(path), before) << "not replaced";
            // The refusal's cause, then the writer's account, in one language and apart.
            const QString cause = FileProblem::reason({EPERM, FileProblem::Subject::file, path});
            // Exactly one message is expected, and all messages are printed when the count is
            // wrong.
            ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
            const QString line = log.messages().constFirst();
            EXPECT_TRUE(line.startsWith(QStringLiteral("Задача не сохранилась: ") + cause +
                                        QStringLiteral("; не удалось записать ")))
                << line.toStdString();
        }
    }
}
