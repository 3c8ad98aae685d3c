// A file in the user's folders is read as his only when it is his own plain file, opened in the
// folder the walk judged without following a link at its name; anything else counts as missing
// and is named once in the log.
#include "NotchCore/Support/OwnFile.h"

#include "CategoryLog.h"
#include "QtPrinters.h"

#include "NotchCore/Support/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// The other user in these tests; the log is expected to name this id by the login name nobody, and
// giving files to it needs the right to change owners.
constexpr uid_t ownFileHer = 65534;

QByteArray ownFileNative(const QString& path) {
    return QFile::encodeName(path);
}

// A failed assertion here returns only from this helper, not from the test that called it.
void ownFileWrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The link is made even when its target does not exist, which the link-to-nothing case relies on.
void ownFileLink(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(ownFileNative(target).constData(), ownFileNative(at).constData()), 0);
}

// lchown changes the entry itself, so a link can be given to her without touching its target.
void giveHerOwnFile(const QString& path) {
    ASSERT_EQ(::lchown(ownFileNative(path).constData(), ownFileHer, ownFileHer), 0);
}

class OwnFileTest : public testing::Test {
public:
    // Also called from inside a test's case loop after both folders were removed, so each case
    // starts with two empty folders.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QDir().mkpath(elsewhere()));
    }
    QString folder() const { return dir.filePath(QStringLiteral("Quillmere")); }
    QString elsewhere() const { return dir.filePath(QStringLiteral("elsewhere")); }
    // named lies in the folder the reader judges and target lies outside it, so a link at named
    // leads out of that folder.
    QString named() const { return folder() + QStringLiteral("/vocab.txt"); }
    QString target() const { return elsewhere() + QStringLiteral("/vocab.txt"); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(OwnFileTest, OnlyTheUsersOwnPlainFileIsTaken) {
    const struct {
        const char* name;
        std::function<void(OwnFileTest&)> plant;
        bool taken;
        const char* cause; // in the log; none: nothing named
    } cases[] = {
        {"nothing", [](OwnFileTest&) {}, false, nullptr},
        {"his own file", [](OwnFileTest& t) { ownFileWrite(t.named(), "his"); }, true, nullptr},
        {"her plain file",
         [](OwnFileTest& t) {
             ownFileWrite(t.named(), "hers");
             giveHerOwnFile(t.named());
         },
         false, "файл пользователя nobody"},
        {"her link to her file",
         [](OwnFileTest& t) {
             ownFileWrite(t.target(), "hers");
             giveHerOwnFile(t.target());
             ownFileLink(t.target(), t.named());
             giveHerOwnFile(t.named());
         },
         false, "ссылка пользователя nobody"},
        {"his link to his file",
         [](OwnFileTest& t) {
             ownFileWrite(t.target(), "his, elsewhere");
             ownFileLink(t.target(), t.named());
         },
         false, "ссылка"},
        {"a link to nothing", [](OwnFileTest& t) { ownFileLink(t.target(), t.named()); }, false,
         "ссылка"},
        {"a folder", [](OwnFileTest& t) { ASSERT_TRUE(QDir().mkpath(t.named())); }, false, "папка"},
        {"a pipe",
         [](OwnFileTest& t) { ASSERT_EQ(::mkfifo(ownFileNative(t.named()).constData(), 0600), 0); },
         false, "канал"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are removed and remade so nothing planted by the previous case is left.
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir(elsewhere()).removeRecursively());
        SetUp();
        c.plant(*this);

        // A fresh capture for each case, made before the reader, so the counts below cover only
        // this case's open and read.
        test::CategoryLog log("com.orvak.notch.voice");
        OwnFileReader reader(Log::voice());
        const OwnFile file = reader.open(named());
        EXPECT_EQ(file.isOpen(), c.taken);
        // The bound of 1024 is far above the three bytes of his file, so size never decides these
        // cases.
        const std::optional<QByteArray> data = reader.read(named(), 1024);
        EXPECT_EQ(data.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(*data, QByteArray("his"));
        }
        // Named once, read twice.
        if (c.cause) {
            ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
            EXPECT_EQ(log.messages().first(), QStringLiteral("Файл не принят как свой: %1 — %2")
                                                  .arg(named(), QString::fromUtf8(c.cause)));
        } else {
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
        }
    }
}

TEST_F(OwnFileTest, AFileInAFolderOfHersIsNotTaken) {
    // Her folder on the way: whatever lies in it is hers to swap, his own file included.
    const QString hers = dir.filePath(QStringLiteral("hers"));
    ASSERT_TRUE(QDir().mkpath(hers));
    ownFileWrite(hers + QStringLiteral("/vocab.txt"), "his?");
    // Only the folder becomes hers; the file in it stays his, and is still refused.
    giveHerOwnFile(hers);
    test::CategoryLog log("com.orvak.notch.voice");
    OwnFileReader reader(Log::voice());
    EXPECT_FALSE(reader.read(hers + QStringLiteral("/vocab.txt"), 1024));
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Файл не принят как свой: ")));
    // Either the user's number or the login name is accepted in the message.
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("65534")) ||
                log.messages().first().contains(QStringLiteral("nobody")))
        << log.messages().first().toStdString();
}

// The same refusal is logged once however often the file is read, and again only after a
// successful read in between: the counts go 1, 1, 1, 2.
TEST_F(OwnFileTest, ARefusalIsNamedAgainOnlyAfterTheFileWasHisMeanwhile) {
    test::CategoryLog log("com.orvak.notch.voice");
    OwnFileReader reader(Log::voice());
    ownFileWrite(named(), "hers");
    giveHerOwnFile(named());
    EXPECT_FALSE(reader.read(named(), 1024));
    EXPECT_FALSE(reader.read(named(), 1024));
    EXPECT_EQ(log.messages().size(), 1);

    ASSERT_TRUE(QFile::remove(named()));
    // A new file made by this process is his, so this read succeeds and logs nothing.
    ownFileWrite(named(), "his");
    EXPECT_EQ(reader.read(named(), 1024), QByteArray("his"));
    EXPECT_EQ(log.messages().size(), 1);

    giveHerOwnFile(named());
    EXPECT_FALSE(reader.read(named(), 1024));
    EXPECT_EQ(log.messages().size(), 2);
}

TEST_F(OwnFileTest, ALargerFileThanTheBoundIsNotRead) {
    // 2048 bytes against bounds of 2047 and 2048: one byte over the bound refuses, and a file
    // exactly at it is read.
    ownFileWrite(named(), QByteArray(2048, 'x'));
    OwnFileReader reader(Log::voice());
    EXPECT_FALSE(reader.read(named(), 2047));
    EXPECT_EQ(reader.read(named(), 2048), QByteArray(2048, 'x'));
}

TEST_F(OwnFileTest, TheDescriptorPathOpensTheFileJudgedWhateverIsAtTheNameBySince) {
    ownFileWrite(named(), "his");
    const OwnFile file = OwnFile::open(named());
    ASSERT_TRUE(file.isOpen());
    // Swapped for hers after the judgement: a library given the descriptor's path reads his.
    ASSERT_TRUE(QFile::remove(named()));
    ownFileWrite(named(), "hers");
    giveHerOwnFile(named());
    // descriptorPath leads to the open descriptor, not to the name, so reopening it reaches the
    // file that was judged, not her new one.
    QFile reopened(QFile::decodeName(file.descriptorPath()));
    ASSERT_TRUE(reopened.open(QIODevice::ReadOnly));
    EXPECT_EQ(reopened.readAll(), QByteArray("his"));
}
