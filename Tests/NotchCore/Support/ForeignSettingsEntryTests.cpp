// Another user's file, link or folder at the settings file's name, left there while the user's
// settings folder was open to others: never read, and set aside unopened by the running instance,
// which then writes the user's own settings in its place. A second start that only reads moves
// nothing, and a folder on the way that is not the user's stays a refusal.
#include "CategoryLog.h"
#include "FileBytes.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr uid_t herUid = 4812;
const QByteArray herBytes = "[General]\napp.language=fr\nmodule.player=false\n";

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

struct stat entryStat(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(native(path).constData(), &info), 0) << path.toStdString();
    return info;
}

QByteArray linkTarget(const QString& path) {
    char target[4096] = {};
    const ssize_t length = ::readlink(native(path).constData(), target, sizeof target);
    return length < 0 ? QByteArray() : QByteArray(target, length);
}

void writeHers(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(herBytes), herBytes.size());
    file.close();
    ASSERT_EQ(::chown(native(path).constData(), herUid, herUid), 0);
    ASSERT_EQ(::chmod(native(path).constData(), 0666), 0);
}

QStringList asideIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Quillmere-damaged-*.ini")},
                                  QDir::AllEntries | QDir::System | QDir::Hidden);
}

// Her entries at the name; `check` says the one set aside is hers as it was.
struct Planted {
    const char* name;
    std::function<void(const QString& at, const QString& elsewhere)> plant;
    std::function<void(const QString& aside, const QString& elsewhere)> check;
    const char* what; // as the log names it
};

const Planted planted[] = {
    {"her file", [](const QString& at, const QString&) { writeHers(at); },
     [](const QString& aside, const QString&) {
         EXPECT_TRUE(S_ISREG(entryStat(aside).st_mode));
         EXPECT_EQ(fileBytes(aside), herBytes);
     },
     "файл пользователя"},
    {"her link to her file",
     [](const QString& at, const QString& elsewhere) {
         writeHers(elsewhere + QStringLiteral("/hers.ini"));
         const QByteArray link = native(at);
         ASSERT_EQ(::symlink(native(elsewhere + QStringLiteral("/hers.ini")).constData(),
                             link.constData()),
                   0);
         ASSERT_EQ(::lchown(link.constData(), herUid, herUid), 0);
     },
     [](const QString& aside, const QString& elsewhere) {
         EXPECT_TRUE(S_ISLNK(entryStat(aside).st_mode));
         EXPECT_EQ(linkTarget(aside), native(elsewhere + QStringLiteral("/hers.ini")));
         EXPECT_EQ(fileBytes(elsewhere + QStringLiteral("/hers.ini")), herBytes);
     },
     "ссылка пользователя"},
    {"her folder",
     [](const QString& at, const QString&) {
         ASSERT_TRUE(QDir().mkdir(at));
         writeHers(at + QStringLiteral("/inside.ini"));
         ASSERT_EQ(::chown(native(at).constData(), herUid, herUid), 0);
         ASSERT_EQ(::chmod(native(at).constData(), 0777), 0);
     },
     [](const QString& aside, const QString&) {
         EXPECT_TRUE(S_ISDIR(entryStat(aside).st_mode));
         EXPECT_EQ(entryStat(aside).st_uid, herUid);
         EXPECT_EQ(fileBytes(aside + QStringLiteral("/inside.ini")), herBytes);
     },
     "папка пользователя"},
};

// A temporary settings folder of the user's, and a folder of hers beside it.
class ForeignSettingsEntry : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can give a file, link or folder to another user";
        }
        makeFolders();
    }

    void makeFolders() {
        ASSERT_TRUE(dir->isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QDir().mkpath(elsewhere()));
        ASSERT_EQ(::chmod(native(folder()).constData(), 0700), 0);
    }

    QString folder() const { return dir->filePath(QStringLiteral("Quillmere")); }
    QString elsewhere() const { return dir->filePath(QStringLiteral("hers")); }
    QString path() const { return folder() + QStringLiteral("/Quillmere.ini"); }

    // The user's settings are his own file at the name, and read back.
    void expectHisSettings() {
        const struct stat his = entryStat(path());
        EXPECT_TRUE(S_ISREG(his.st_mode));
        EXPECT_EQ(his.st_uid, ::geteuid());
        EXPECT_TRUE(fileBytes(path()).contains("app.language=en"));
        EXPECT_EQ(SettingsDefaultsStore(path()).value(QStringLiteral("app.language")),
                  QVariant(QStringLiteral("en")));
    }

    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
};

} // namespace

TEST_F(ForeignSettingsEntry, TheRunningInstanceSetsHerEntryAsideUnreadAndWritesHisSettings) {
    for (const Planted& c : planted) {
        SCOPED_TRACE(c.name);
        dir = std::make_unique<QTemporaryDir>();
        makeFolders();
        c.plant(path(), elsewhere());
        QStringList said;
        {
            CategoryLog log("com.orvak.notch.app");
            SettingsDefaultsStore store(path());
            EXPECT_FALSE(store.contains(QStringLiteral("module.player"))) << "hers is not read";
            store.setValue(QStringLiteral("app.language"), QStringLiteral("en"));
            store.sync();
            EXPECT_FALSE(store.writeStatus().failed());
            said = log.messages();
        }
        const QStringList aside = asideIn(folder());
        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        c.check(folder() + QLatin1Char('/') + aside.first(), elsewhere());
        expectHisSettings();
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said.first().contains(QString::fromUtf8(c.what))) << said.first().toStdString();
        EXPECT_TRUE(said.first().contains(aside.first())) << said.first().toStdString();
    }
}

// A second start only reads: her entry stays where it is, until the start that takes the file
// over sets it aside and writes what waited.
TEST_F(ForeignSettingsEntry, AReadOnlyStoreMovesNothingUntilItTakesTheFileOver) {
    writeHers(path());
    SettingsDefaultsStore::readOnly(path());
    SettingsDefaultsStore store(path());
    store.setValue(QStringLiteral("app.language"), QStringLiteral("en"));
    store.sync();
    EXPECT_TRUE(asideIn(folder()).isEmpty());
    EXPECT_EQ(entryStat(path()).st_uid, herUid);
    EXPECT_EQ(fileBytes(path()), herBytes);

    SettingsDefaultsStore::takeOver(path());
    store.sync();
    EXPECT_EQ(asideIn(folder()).size(), 1);
    expectHisSettings();
}

// Her folder on the way is not the user's to trust: nothing in it is moved, the write is refused.
TEST_F(ForeignSettingsEntry, HerFolderOnTheWayStaysARefusal) {
    writeHers(path());
    ASSERT_EQ(::chown(native(folder()).constData(), herUid, herUid), 0);
    SettingsDefaultsStore store(path());
    store.setValue(QStringLiteral("app.language"), QStringLiteral("en"));
    store.sync();
    EXPECT_TRUE(store.writeStatus().failed());
    EXPECT_TRUE(asideIn(folder()).isEmpty());
    EXPECT_EQ(fileBytes(path()), herBytes);
}
