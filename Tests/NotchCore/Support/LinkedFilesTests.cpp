// Dotfile managers keep a file elsewhere and link it in. The file is then read, stamped, set
// aside and written where the link leads, as long as the links and the file are the user's own.
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

constexpr uid_t stranger = 65534;

QByteArray linkedText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeLinked(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

void makeLink(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// A home as stow leaves it: ~/.local/share/Quillmere/notes.json -> ../../../dotfiles/q/notes.json.
class LinkedFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QDir().mkpath(kept()));
    }
    QString folder() const { return dir.path() + QStringLiteral("/.local/share/Quillmere"); }
    QString kept() const { return dir.path() + QStringLiteral("/dotfiles/q"); }
    QString named() const { return folder() + QStringLiteral("/notes.json"); }
    QString target() const { return kept() + QStringLiteral("/notes.json"); }
    void stow() { makeLink(QStringLiteral("../../../dotfiles/q/notes.json"), named()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LinkedFile, IsReadAndWrittenWhereTheLinkLeads) {
    writeLinked(target(), "[1]");
    stow();

    const FileAside::Contents read = FileAside::read(named(), 1024);
    ASSERT_EQ(read.found, FileAside::Found::read);
    EXPECT_EQ(read.data, "[1]");
    EXPECT_EQ(FileAside::follow(named()).path, target());
    EXPECT_TRUE(FileAside::isStill(named(), read.stamp));

    const SafeFileWriter::Result written = SafeFileWriter::write(named(), "[1,2]");
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_TRUE(QFileInfo(named()).isSymLink()) << "the link stays";
    EXPECT_EQ(linkedText(target()), "[1,2]") << "the kept copy is the one written";
    EXPECT_FALSE(FileAside::isStill(named(), read.stamp))
        << "a new version where the link leads is a new version of the file";
    EXPECT_EQ(FileAside::stampOf(named()), FileAside::stampOf(target()));
}

// Set aside where it lies: the damaged bytes stay beside the kept copy under a new name, the
// link stays, and the next write makes the kept copy anew.
TEST_F(LinkedFile, ADamagedLinkedFileIsSetAsideWhereItLies) {
    writeLinked(target(), "damaged");
    stow();
    ASSERT_EQ(FileAside::read(named(), 1024).found, FileAside::Found::read);

    QString error;
    const std::optional<QString> aside = FileAside::setAside(named(), {}, &error);
    ASSERT_TRUE(aside) << error.toStdString();
    EXPECT_EQ(QFileInfo(*aside).absolutePath(), kept());
    EXPECT_EQ(linkedText(*aside), "damaged");
    EXPECT_TRUE(QFileInfo(named()).isSymLink()) << "the link stays";
    EXPECT_EQ(FileAside::read(named(), 1024).found, FileAside::Found::missing);
    EXPECT_EQ(FileAside::stampOf(named()), FileAside::Stamp{});

    ASSERT_TRUE(SafeFileWriter::write(named(), "[]").ok);
    EXPECT_EQ(linkedText(target()), "[]");
    EXPECT_TRUE(QFileInfo(named()).isSymLink());
}

// A link to nothing is where the file will be: nothing to read, and the first write makes it
// where the link leads.
TEST_F(LinkedFile, ALinkToNothingIsMadeWhereItLeads) {
    stow();
    EXPECT_EQ(FileAside::read(named(), 1024).found, FileAside::Found::missing);
    ASSERT_TRUE(SafeFileWriter::write(named(), "[]").ok);
    EXPECT_EQ(linkedText(target()), "[]");
    EXPECT_TRUE(QFileInfo(named()).isSymLink());
}

// Links that go round lead to no file: neither read nor written, with that cause.
TEST_F(LinkedFile, LinksThatGoRoundAreNeitherReadNorWritten) {
    makeLink(folder() + QStringLiteral("/other.json"), named());
    makeLink(named(), folder() + QStringLiteral("/other.json"));
    const FileAside::Contents read = FileAside::read(named(), 1024);
    EXPECT_EQ(read.found, FileAside::Found::unopenable);
    EXPECT_EQ(read.errorNumber, ELOOP);
    const SafeFileWriter::Result written = SafeFileWriter::write(named(), "[]");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.errorNumber, ELOOP);
    EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named()}),
              QStringLiteral("ссылки на файл %1 ведут по кругу").arg(named()));
    EXPECT_TRUE(QFileInfo(named()).isSymLink());
}

// A link of someone else's, or the user's link to someone else's file, is not the user's file:
// it is neither read nor replaced, and the cause names it.
TEST_F(LinkedFile, ALinkOrAFileOfSomeoneElseIsRefusedWithThatCause) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link or a file to someone else";
    }
    const struct {
        const char* name;
        bool othersLink;
        QString cause;
    } cases[] = {
        {"someone else's link", true, QStringLiteral("ссылка %1 принадлежит другому пользователю")},
        {"a link to someone else's file", false,
         QStringLiteral("файл %1 — ссылка на %2, файл другого пользователя")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(named());
        writeLinked(target(), "[1]");
        stow();
        const QByteArray changed = QFile::encodeName(c.othersLink ? named() : target());
        ASSERT_EQ(::lchown(changed.constData(), stranger, stranger), 0);

        const FileAside::Contents read = FileAside::read(named(), 1024);
        EXPECT_EQ(read.found, FileAside::Found::unopenable);
        EXPECT_EQ(read.errorNumber, EPERM);
        EXPECT_EQ(FileAside::stampOf(named()), std::nullopt) << "no version of ours to know";

        const SafeFileWriter::Result written = SafeFileWriter::write(named(), "[2]");
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.errorNumber, EPERM);
        EXPECT_EQ(written.subject, FileProblem::Subject::file);
        EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named()}),
                  c.othersLink ? c.cause.arg(named()) : c.cause.arg(named(), target()));
        EXPECT_EQ(linkedText(target()), "[1]") << "not replaced";
        EXPECT_TRUE(QFileInfo(named()).isSymLink());
        ASSERT_EQ(::lchown(changed.constData(), 0, 0), 0);
    }
}
