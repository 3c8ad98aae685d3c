// Without a runtime folder the instance's socket lives in the shared temporary folder, where
// another user may hold the user's name.
#include "CategoryLog.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"
#include "ShortSocketFolder.h"
#include "StartElsewhere.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::reaches;
using quillmere::test::startElsewhere;

namespace {

// A shared temporary folder of the test's own (sticky and open to all, as /tmp is), named in
// TMPDIR while the test runs, with no runtime folder.
class SharedPlaceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        saved_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(shared.path()));
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (saved_.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", saved_);
        }
    }

    test::ShortSocketFolder shared;

private:
    QByteArray saved_;
};

} // namespace

// Her folder (or link) at the user's name there is no other session of his: it is said whose it
// is, every start meets the instance in a folder of the user's own, and hers is left alone.
TEST_F(SharedPlaceTest, AnotherUsersNameThereKeepsNoStartFromTheInstance) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    constexpr uid_t her = 4812;
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"her folder", false}, {"her link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = shared.filePath(QStringLiteral("quillmere-%1").arg(::geteuid()));
        const QByteArray at = QFile::encodeName(name);
        const QString herFolder = shared.filePath(QStringLiteral("hers"));
        ASSERT_TRUE(QDir().mkpath(herFolder));
        ASSERT_EQ(::chown(QFile::encodeName(herFolder).constData(), her, her), 0);
        if (c.link) {
            ASSERT_EQ(::symlink(QFile::encodeName(herFolder).constData(), at.constData()), 0);
        } else {
            ASSERT_EQ(::mkdir(at.constData(), 0700), 0);
        }
        ASSERT_EQ(::lchown(at.constData(), her, her), 0);

        test::CategoryLog log("com.orvak.notch.app");
        {
            SingleInstance first;
            QSignalSpy shows(&first, &SingleInstance::showRequested);
            ASSERT_TRUE(first.claim());
            EXPECT_TRUE(first.isListening());
            const QString own =
                qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Quillmere/Temporary");
            EXPECT_EQ(SingleInstance::folder().value_or(QString()), own);

            for (int start = 1; start <= 2; ++start) {
                const test::StartOutcome later = startElsewhere();
                EXPECT_FALSE(later.claimed);
                EXPECT_FALSE(later.dataHeldElsewhere) << "taken for another session";
                EXPECT_TRUE(reaches(shows, start));
            }
            EXPECT_GE(log.count(QStringLiteral("На месте папки ") + name + QStringLiteral(" — ") +
                                (c.link ? QStringLiteral("ссылка пользователя")
                                        : QStringLiteral("папка пользователя"))),
                      1)
                << log.messages().join('\n').toStdString();
        }
        struct stat there {};
        ASSERT_EQ(::lstat(at.constData(), &there), 0);
        EXPECT_EQ(there.st_uid, her) << "hers is not the user's to clear";
        ASSERT_EQ(c.link ? ::unlink(at.constData()) : ::rmdir(at.constData()), 0);
        ASSERT_TRUE(QDir(herFolder).removeRecursively());
    }
}
