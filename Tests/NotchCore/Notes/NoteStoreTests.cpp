#include "CategoryLog.h"
#include "NoFileOverride.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using Outcome = NoteStorage::Outcome;

namespace {

const QUuid idA = QUuid::fromString(QStringLiteral("0f8e5a2c-1b3d-4e5f-9a8b-7c6d5e4f3a2b"));
const QUuid idB = QUuid::fromString(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001"));
const QUuid idC = QUuid::fromString(QStringLiteral("2a2b3c4d-0000-4000-8000-000000000002"));

int modeOf(const QString& path) {
    struct stat info {};
    return stat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// The first line of a note that keeps the other's text of a note both changed: another
// session's where one may share the folder, another program's where none can.
const QString copyTitle = QStringLiteral("Копия из другого сеанса Quillmere");
const QString programCopyTitle = QStringLiteral("Копия из другой программы");
constexpr NoteStore::Others sessions = NoteStore::Others::sessions;

QStringList damagedFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("notes-damaged-*.json")}, QDir::Files);
}

class NoteStoreTest : public testing::Test {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/Quillmere"); }
    QString file() const { return folder() + QStringLiteral("/notes.json"); }
    void prepare(const QByteArray& data) {
        ASSERT_TRUE(QDir().mkpath(folder()));
        writeFile(file(), data);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(NoteStoreTest, StartsEmptyAndWritesTheExactForm) {
    NoteStore store(folder());
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file())) << "reading creates nothing";
    EXPECT_EQ(modeOf(folder()), 0700);

    EXPECT_EQ(store.put(idB, QStringLiteral("  \n\t"), 5), Outcome::unchanged);
    EXPECT_FALSE(QFileInfo::exists(file()));

    const QString text = QString::fromUtf8("Путь a/b \"q\" \\ \t\n\u0001 é\u2028😀");
    EXPECT_EQ(store.put(idA, text, 700000000.25), Outcome::saved);
    EXPECT_EQ(contents(file()),
              QByteArray("[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"") +
                  QByteArray("Путь a\\/b \\\"q\\\" \\\\ \\t\\n\\u0001 é\u2028😀") +
                  QByteArray("\",\"created\":700000000.25,\"updated\":700000000.25}]"));
    EXPECT_EQ(modeOf(file()), 0600);

    // What was written reads back the same.
    NoteStore again(folder());
    ASSERT_EQ(again.notes().size(), 1);
    EXPECT_EQ(again.notes().first(), Note(idA, text, 700000000.25, std::nullopt));
}

TEST_F(NoteStoreTest, DatesKeepEveryDigit) {
    for (double date : {0.0, 1.0, -3.5, 700000000.0, 723456789.123456, 0.1, 1e300, 5e-324}) {
        QByteArray out;
        NoteJson::appendNumber(out, date);
        EXPECT_EQ(std::strtod(out.constData(), nullptr), date) << out.constData();
        EXPECT_FALSE(out.contains(',')) << "locale-free";
    }
    QByteArray whole;
    NoteJson::appendNumber(whole, 700000000.0);
    EXPECT_EQ(whole, "700000000");
    EXPECT_FALSE(NoteJson::encode({Note(idA, "x", NAN, std::nullopt)}).has_value());
}

TEST_F(NoteStoreTest, PutChangesMovesAndDeletes) {
    NoteStore store(folder());
    ASSERT_EQ(store.put(idA, "first", 10), Outcome::saved);
    ASSERT_EQ(store.put(idB, "second", 20), Outcome::saved);
    EXPECT_EQ(store.notes().first().id, idB) << "newest first";

    EXPECT_EQ(store.put(idA, "first", 30), Outcome::unchanged) << "same text";
    EXPECT_EQ(store.note(idA)->updated, 10);

    EXPECT_EQ(store.put(idA, "first, changed", 40), Outcome::saved);
    EXPECT_EQ(store.notes().first().id, idA);
    EXPECT_EQ(store.note(idA)->created, 10);
    EXPECT_EQ(store.note(idA)->updated, 40);

    EXPECT_EQ(store.put(idA, " \n ", 50), Outcome::saved);
    EXPECT_FALSE(store.note(idA));
    EXPECT_EQ(store.remove(idB), Outcome::saved);
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file())) << "an empty list removes the file";
    EXPECT_EQ(store.remove(idB), Outcome::unchanged);
}

TEST_F(NoteStoreTest, RestorePutsANoteBackInItsPlace) {
    NoteStore store(folder());
    store.put(idA, "a", 10);
    store.put(idB, "b", 30);
    const Note removed = *store.note(idA);
    store.remove(idA);
    EXPECT_EQ(store.restore(*store.note(idB)), Outcome::unchanged) << "present";
    store.put(idC, "c", 5);
    EXPECT_EQ(store.restore(removed), Outcome::saved);
    QList<QUuid> order;
    for (const Note& note : store.notes()) {
        order << note.id;
    }
    EXPECT_EQ(order, (QList<QUuid>{idB, idA, idC}));
    EXPECT_TRUE(NoteStore::restored(Note(idC, " ", 1, std::nullopt), {}).isEmpty());
}

TEST_F(NoteStoreTest, ReadingNormalizesWithoutRewriting) {
    const QByteArray file1 =
        "[{\"id\":\"1a2b3c4d-0000-4000-8000-000000000001\",\"text\":\"old\",\"created\":1,"
        "\"updated\":2},"
        "{\"updated\":5,\"text\":\"new\",\"created\":1,\"extra\":[1],"
        "\"id\":\"1A2B3C4D-0000-4000-8000-000000000001\"},"
        "{\"id\":\"2A2B3C4D-0000-4000-8000-000000000002\",\"text\":\" \\n\",\"created\":1,"
        "\"updated\":9},"
        "{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"same\",\"created\":1,"
        "\"updated\":5}]";
    prepare(file1);
    NoteStore store(folder());
    ASSERT_EQ(store.notes().size(), 3);
    // Equal dates: the id text sorting first comes first.
    EXPECT_EQ(store.notes()[0].id, idA);
    EXPECT_EQ(store.notes()[1].text, "new") << "of one id, the later update keeps it";
    EXPECT_EQ(store.notes()[1].id, idB);
    EXPECT_EQ(store.notes()[2].text, "old") << "the other text stays, under an id of its own";
    EXPECT_NE(store.notes()[2].id, idB);
    EXPECT_EQ(contents(file()), file1) << "not rewritten on reading";
    EXPECT_EQ(store.unreadableFile(), std::nullopt);

    store.put(idC, "third", 100);
    const std::optional<QList<Note>> written = NoteJson::decode(contents(file()));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 4) << "corrected at the next write: one id each";
    EXPECT_EQ(NoteStore::normalized(*written), *written);
}

TEST_F(NoteStoreTest, AnEmptyArrayStaysUntilTheNextWrite) {
    prepare("[]");
    NoteStore store(folder());
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(contents(file()), "[]");
    EXPECT_TRUE(damagedFiles(folder()).isEmpty());
}

TEST_F(NoteStoreTest, SetsAsideWhatItCannotRead) {
    const QByteArray note = "{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"t\","
                            "\"created\":1,\"updated\":1}";
    const struct {
        QByteArray data;
        const char* why;
    } cases[] = {
        {"not json", "not JSON"},
        {"", "empty"},
        {"{\"a\":1}", "an object"},
        {"[" + note + ",1]", "an element that is no object"},
        {"[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"t\",\"created\":1}]",
         "a member missing"},
        {"[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":5,\"created\":1,"
         "\"updated\":1}]",
         "a member of the wrong type"},
        {"[{\"id\":\"{0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B}\",\"text\":\"t\",\"created\":1,"
         "\"updated\":1}]",
         "an id in braces"},
        {"[{\"id\":\"0F8E5A2C1B3D4E5F9A8B7C6D5E4F3A2B\",\"text\":\"t\",\"created\":1,"
         "\"updated\":1}]",
         "an id without hyphens"},
        {"[" + note + "] trailing", "text after the array"},
        {QByteArray("[\xff\xfe]"), "bytes that are not UTF-8 outside any text"},
        {QByteArray(5000, '[') + QByteArray(5000, ']'), "nested too deep"},
    };
    for (const auto& c : cases) {
        QDir(folder()).removeRecursively();
        prepare(c.data);
        NoteStore store(folder());
        EXPECT_TRUE(store.notes().isEmpty()) << c.why;
        const QStringList aside = damagedFiles(folder());
        ASSERT_EQ(aside.size(), 1) << c.why;
        EXPECT_TRUE(
            QRegularExpression(
                QStringLiteral("^notes-damaged-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                               "[0-9A-F]{12}\\.json$"))
                .match(aside.first())
                .hasMatch())
            << aside.first().toStdString();
        EXPECT_EQ(contents(folder() + '/' + aside.first()), c.data) << c.why;
        EXPECT_FALSE(QFileInfo::exists(file())) << c.why;
        EXPECT_EQ(store.unreadableFile(), folder() + '/' + aside.first()) << c.why;

        EXPECT_EQ(store.put(idA, "fresh", 3), Outcome::saved) << c.why;
        EXPECT_TRUE(QFileInfo::exists(file()));
        EXPECT_EQ(contents(folder() + '/' + aside.first()), c.data) << "never touched again";
    }
}

// One byte that is not UTF-8 inside a note's text: every note reads, that text with U+FFFD in
// place of the bad part, and the file is not set aside.
TEST_F(NoteStoreTest, ABadByteCostsOnlyItsCharacter) {
    const struct {
        QByteArray bytes;
        QString shown;
        const char* why;
    } cases[] = {
        {"\xff", QStringLiteral("\uFFFD"), "a byte that never starts a letter"},
        {"\xd0", QStringLiteral("\uFFFD"), "a letter cut short"},
        {"\xc0\xaf", QStringLiteral("\uFFFD\uFFFD"), "an overlong form"},
        {"\xed\xa0\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD"), "a surrogate"},
        {"\xf4\x90\x80\x80", QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD"), "past U+10FFFF"},
        {"\xf0\x9f\x98", QStringLiteral("\uFFFD"), "an emoji cut short"},
    };
    for (const auto& c : cases) {
        QDir(folder()).removeRecursively();
        prepare(
            "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"Список \xf0\x9f\x98\x80" +
            c.bytes +
            "\xd1\x85\xd0\xbb\xd0\xb5\xd0\xb1\",\"created\":1,\"updated\":2},"
            "{\"id\":\"1A2B3C4D-0000-4000-8000-000000000001\",\"text\":\"вторая\","
            "\"created\":1,\"updated\":1}]");
        NoteStore store(folder());
        ASSERT_EQ(store.notes().size(), 2) << c.why;
        EXPECT_EQ(store.note(idA)->text,
                  QStringLiteral("Список 😀") + c.shown + QStringLiteral("хлеб"))
            << c.why;
        EXPECT_EQ(store.note(idB)->text, QStringLiteral("вторая")) << c.why;
        EXPECT_TRUE(damagedFiles(folder()).isEmpty()) << c.why;
        EXPECT_EQ(store.unreadableFile(), std::nullopt) << c.why;
    }
}

// A file even its owner may not read (mode 000) is not damaged: it stays where it is, untouched,
// at every start; the store says why it cannot read it and writes nothing over it. Once it can be
// read, the next write joins its notes with the new ones. As root, the store reads without
// root's power over file modes.
TEST_F(NoteStoreTest, AFileThatCannotBeOpenedStaysInPlaceAndIsNeverWrittenOver) {
    const QByteArray data = "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"t\","
                            "\"created\":1,\"updated\":1}]";
    prepare(data);
    ASSERT_TRUE(QFile::setPermissions(file(), {}));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const test::NoFileOverride asOwner;
        if (!asOwner.usable()) {
            GTEST_SKIP() << "running as root without the right to give up reading past file "
                            "modes, so a mode-000 file would read";
        }
        NoteStore store(folder());
        EXPECT_TRUE(store.notes().isEmpty());
        EXPECT_TRUE(damagedFiles(folder()).isEmpty()) << "not set aside";
        EXPECT_EQ(store.unreadableFile(), file());
        EXPECT_EQ(store.readError(), EACCES);
        EXPECT_EQ(store.put(idB, "fresh", 3), Outcome::failed);
        EXPECT_EQ(store.writeError(), EACCES);
        EXPECT_EQ(store.note(idB)->text, "fresh") << "kept in memory";
        EXPECT_EQ(store.remove(idB), Outcome::failed) << "nor removed";
        EXPECT_EQ(store.put(idB, "fresh", 3), Outcome::failed);
    }
    EXPECT_EQ(contents(file()), data);
    EXPECT_EQ(modeOf(file()), 0);

    // Readable again, the store's notes join the file's.
    const test::NoFileOverride asOwner;
    std::optional<NoteStore> store;
    store.emplace(folder());
    ASSERT_EQ(store->put(idB, "fresh", 3), Outcome::failed);
    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(store->retry(), Outcome::saved);
    EXPECT_EQ(store->writeError(), 0);
    EXPECT_EQ(store->unreadableFile(), std::nullopt);
    EXPECT_EQ(store->readError(), 0);
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(NoteJson::decode(contents(file()))->size(), 2);
}

// A valid file larger than the store reads is not damaged: it stays where it is, unread, the store
// says why, and nothing is written over it until it is small enough to read, when it is joined.
TEST_F(NoteStoreTest, AFileOverTheBoundStaysInPlaceAndIsNeverWrittenOver) {
    static_assert(NoteStore::maximumFileSize == 64 * 1024 * 1024);
    // The bound is small here so the test stays quick; the store's own is 64 MiB.
    constexpr qint64 bound = 4096;
    QByteArray big = "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"";
    big.append(QByteArray(bound, 'a'));
    big.append("\",\"created\":1,\"updated\":1}]");
    prepare(big);
    NoteStore exact(folder(), {}, big.size());
    EXPECT_EQ(exact.notes().size(), 1) << "a file of exactly the bound reads";
    NoteStore store(folder(), {}, bound);
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(store.unreadableFile(), file());
    EXPECT_FALSE(store.unreadableSetAside());
    EXPECT_EQ(store.readError(), EFBIG);
    EXPECT_EQ(store.put(idB, "new", 2), Outcome::failed);
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_EQ(contents(file()), big) << "never written over";
    EXPECT_TRUE(damagedFiles(folder()).isEmpty());

    // Trimmed by the user: read and joined at the next write.
    prepare(NoteJson::encode({Note(idA, "trimmed", 1, 1)}).value());
    EXPECT_EQ(store.retry(), Outcome::saved);
    EXPECT_EQ(store.notes().size(), 2);
    EXPECT_EQ(store.unreadableFile(), std::nullopt);
    EXPECT_EQ(store.readError(), 0);
}

// A folder named as the file, with the user's files in it, is no damaged file to set aside: it
// stays where it is, the store says why, and writes fail until it is gone.
TEST_F(NoteStoreTest, AFolderInTheFilesPlaceStaysWhereItIs) {
    ASSERT_TRUE(QDir().mkpath(file()));
    writeFile(file() + QStringLiteral("/mine.txt"), "the user's");
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "there at the start" : "put there while the store runs");
        std::optional<NoteStore> store;
        if (atStart) {
            store.emplace(folder());
        } else {
            ASSERT_TRUE(QDir().rename(file(), folder() + QStringLiteral("/kept")));
            store.emplace(folder());
            ASSERT_EQ(store->put(idA, "a", 1), Outcome::saved);
            ASSERT_TRUE(QFile::remove(file()));
            ASSERT_TRUE(QDir().rename(folder() + QStringLiteral("/kept"), file()));
        }
        EXPECT_EQ(store->put(idB, "b", 2), Outcome::failed);
        EXPECT_EQ(store->unreadableFile(), file());
        EXPECT_FALSE(store->unreadableSetAside());
        EXPECT_EQ(store->readError(), EISDIR);
        EXPECT_EQ(contents(file() + QStringLiteral("/mine.txt")), "the user's");
        EXPECT_TRUE(QDir(folder())
                        .entryList({QStringLiteral("notes-damaged-*")}, QDir::AllEntries)
                        .isEmpty());
    }
}

// A pipe in place of the file would block a read until something writes to it, and a huge
// sparse file would be loaded whole: neither is read. The pipe is set aside as unreadable, the
// file over the bound stays where it is, and the store starts empty.
TEST_F(NoteStoreTest, APipeOrAHugeSparseFileIsNeitherWaitedOnNorLoaded) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "sparse file");
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        if (pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
        } else {
            QFile sparse(file());
            ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
            ASSERT_TRUE(sparse.resize(qint64(2) << 30));
        }
        auto made = std::async(std::launch::async, [&] {
            NoteStore store(folder());
            return store.notes();
        });
        if (made.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ::close(::open(QFile::encodeName(file()).constData(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the store waited on the file";
        }
        EXPECT_TRUE(made.get().isEmpty());
        EXPECT_EQ(QDir(folder())
                      .entryList({QStringLiteral("notes-damaged-*")},
                                 QDir::AllEntries | QDir::System | QDir::Hidden)
                      .size(),
                  pipe ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(file()), !pipe);
    }
}

TEST_F(NoteStoreTest, NeverWritesAListOverTheBound) {
    constexpr qint64 bound = 4096;
    NoteStore store(folder(), {}, bound);
    ASSERT_EQ(store.put(idA, "small", 1), Outcome::saved);
    const QByteArray before = contents(file());
    const QString huge(bound, QLatin1Char('x'));
    EXPECT_EQ(store.put(idB, huge, 2), Outcome::failed);
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_EQ(store.notes().size(), 2) << "kept in memory";
    EXPECT_EQ(contents(file()), before);
    EXPECT_EQ(store.remove(idB), Outcome::saved) << "shrunk again, it writes";
    EXPECT_FALSE(store.hasUnsaved());
}

TEST_F(NoteStoreTest, AFailedWriteKeepsTheChangeAndRetries) {
    NoteStore store(folder());
    ASSERT_EQ(store.put(idA, "one", 1), Outcome::saved);
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QDir().mkpath(file() + "/inside")); // a folder in the file's place

    EXPECT_EQ(store.put(idA, "two", 2), Outcome::failed);
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_EQ(store.note(idA)->text, "two");
    EXPECT_EQ(store.put(idA, "two", 3), Outcome::failed) << "unsaved: writes again";
    EXPECT_EQ(store.retry(), Outcome::failed);
    EXPECT_EQ(store.remove(idA), Outcome::failed) << "the file cannot be removed either";
    EXPECT_TRUE(store.hasUnsaved());

    ASSERT_TRUE(QDir(file()).removeRecursively());
    EXPECT_EQ(store.retry(), Outcome::saved);
    EXPECT_FALSE(store.hasUnsaved());
    EXPECT_EQ(store.retry(), Outcome::unchanged);
    EXPECT_FALSE(QFileInfo::exists(file())) << "the list is empty now";
    store.put(idA, "three", 4);
    EXPECT_EQ(store.put(idA, "three", 5), Outcome::unchanged);
}

// A new notes file is the owner's alone whatever the umask; rights the user gave the file stay.
TEST_F(NoteStoreTest, ANewFileIsOwnerOnlyAndAnOldOneKeepsItsRights) {
    const mode_t old = umask(0);
    std::optional<NoteStore> store;
    store.emplace(folder());
    EXPECT_EQ(store->put(idA, "private", 1), Outcome::saved);
    umask(old);
    EXPECT_EQ(modeOf(file()), 0600);

    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadOther));
    ASSERT_EQ(modeOf(file()), 0604);
    store.emplace(folder());
    EXPECT_EQ(store->put(idA, "shared", 2), Outcome::saved);
    EXPECT_EQ(modeOf(file()), 0604);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.json"})
        << "no temporary file left";
}

TEST_F(NoteStoreTest, ADamagedFileThatStaysInPlaceIsNeverOverwritten) {
    prepare("damaged");
    bool canMove = false;
    int attempts = 0;
    NoteStore store(folder(), [&](const QString& from, const QString& to, QString* error) {
        ++attempts;
        if (!canMove) {
            *error = QStringLiteral("refused");
            return false;
        }
        return QFile::rename(from, to);
    });
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(attempts, 1) << "set aside once the read has ended";
    EXPECT_EQ(store.unreadableFile(), file()) << "still in place";

    EXPECT_EQ(store.put(idA, "typed", 1), Outcome::failed);
    EXPECT_TRUE(store.hasUnsaved());
    EXPECT_EQ(store.note(idA)->text, "typed") << "kept in memory";
    EXPECT_EQ(store.remove(idA), Outcome::failed) << "an empty list removes nothing either";
    EXPECT_EQ(contents(file()), "damaged");

    store.put(idA, "typed again", 2);
    EXPECT_EQ(contents(file()), "damaged");

    // Once it can be set aside, the next write does so and then writes.
    canMove = true;
    EXPECT_EQ(store.retry(), Outcome::saved);
    EXPECT_FALSE(store.hasUnsaved());
    ASSERT_EQ(damagedFiles(folder()).size(), 1);
    EXPECT_EQ(contents(folder() + '/' + damagedFiles(folder()).first()), "damaged");
    EXPECT_EQ(store.unreadableFile(), folder() + '/' + damagedFiles(folder()).first());
    EXPECT_TRUE(contents(file()).contains("typed again"));
}

TEST_F(NoteStoreTest, ADamagedFileMovedAwayByTheUserUnblocksWrites) {
    prepare("damaged");
    NoteStore store(folder(), [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("refused");
        return false;
    });
    ASSERT_EQ(store.put(idA, "typed", 1), Outcome::failed);
    ASSERT_TRUE(QFile::rename(file(), folder() + "/kept-by-hand.json"));
    EXPECT_EQ(store.retry(), Outcome::saved);
    EXPECT_EQ(contents(folder() + "/kept-by-hand.json"), "damaged");
}

TEST_F(NoteStoreTest, AFolderThatCannotBeMadeFailsTheFirstWrite) {
    writeFile(dir.path() + "/blocker", "x");
    NoteStore store(dir.path() + "/blocker/Quillmere");
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(store.put(idA, "text", 1), Outcome::failed);
    EXPECT_TRUE(store.hasUnsaved());
}

TEST(NoteStoreLists, PutAndNormalize) {
    const Note a(idA, "a", 10, 10);
    const Note b(idB, "b", 20, 20);
    const Note c(idC, "c", 5, 30);
    EXPECT_EQ(NoteStore::put(idB, "", 99, {c, a, b}), (QList<Note>{c, a}))
        << "deleting keeps the order of the rest, unsorted";
    EXPECT_EQ(NoteStore::put(idB, " ", 99, {a, b, c}), (QList<Note>{a, c}));
    EXPECT_EQ(NoteStore::put(QUuid::createUuid(), "\n", 99, {a}), QList<Note>{a});
    const QList<Note> changed = NoteStore::put(idA, "a2", 40, {c, b, a});
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed[0], Note(idA, "a2", 10, 40));

    // Ties: later created first, then the id text.
    const Note x(idB, "x", 2, 50);
    const Note y(idA, "y", 2, 50);
    const Note z(idC, "z", 3, 50);
    const QList<Note> sorted = NoteStore::normalized({x, y, z});
    EXPECT_EQ(sorted, (QList<Note>{z, y, x}));
}

TEST_F(NoteStoreTest, TheFileIsReadOffTheCallersThreadAndTakenUpFromItsEventLoop) {
    const QList<Note> stored{Note(idA, "Buy milk", 1, 2), Note(idB, "Call Ann", 1, 1)};
    prepare(NoteJson::encode(stored).value_or(QByteArray()));
    {
        NoteStore store(folder());
        int calls = 0;
        store.whenRead([&] { ++calls; });
        EXPECT_EQ(calls, 0) << "never from within the call";
        const QDeadlineTimer deadline(30000);
        while (calls == 0 && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(store.notes(), stored);
        // Once read, at once.
        store.whenRead([&] { ++calls; });
        EXPECT_EQ(calls, 2);
    }
    {
        // Used at once, the store waits for the read: a change keeps every note of the file.
        NoteStore store(folder());
        int calls = 0;
        store.whenRead([&] { ++calls; });
        EXPECT_EQ(store.put(idC, "New", 3), Outcome::saved);
        EXPECT_EQ(store.notes().size(), 3);
        EXPECT_EQ(NoteJson::decode(contents(file()))->size(), 3);
        QTest::qWait(20);
        EXPECT_EQ(calls, 1) << "still told, from the event loop";
    }
    {
        // A store that goes before its read ends waits for it and calls nothing back.
        int calls = 0;
        {
            NoteStore store(folder());
            store.whenRead([&] { ++calls; });
        }
        QTest::qWait(20);
        EXPECT_EQ(calls, 0);
    }
}

// Two stores on one folder, as two instances run where the folder cannot be locked: each write
// joins what the other wrote since, note by note against the version it last saw.
TEST_F(NoteStoreTest, TwoStoresOnOneFolderKeepEachOthersChanges) {
    {
        NoteStore a(folder());
        NoteStore b(folder());
        ASSERT_EQ(a.put(idA, "from a", 1), Outcome::saved);
        ASSERT_EQ(b.put(idB, "from b", 2), Outcome::saved);
        ASSERT_EQ(a.put(idC, "from a again", 3), Outcome::saved);
        EXPECT_EQ(a.notes().size(), 3) << "the list in memory is the joined one";
        const std::optional<QList<Note>> stored = NoteJson::decode(contents(file()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, a.notes());
    }

    using Change = std::function<void(NoteStore&)>;
    const auto edit = [](const QUuid& id, const char* text) {
        return Change(
            [=](NoteStore& store) { ASSERT_NE(store.put(id, text, 10), Outcome::failed); });
    };
    const auto remove = [](const QUuid& id) {
        return Change([=](NoteStore& store) { ASSERT_NE(store.remove(id), Outcome::failed); });
    };
    const QUuid idD = QUuid::fromString(QStringLiteral("3a2b3c4d-0000-4000-8000-000000000003"));
    const struct {
        const char* why;
        Change theirs; // written first, by the other store
        Change ours;
        std::map<QString, QString> kept; // id -> text
    } cases[] = {
        {"a note only they changed takes theirs",
         edit(idA, "a by them"),
         edit(idB, "b by us"),
         {{"A", "a by them"}, {"B", "b by us"}}},
        {"a note both changed keeps ours in place and theirs as a copy",
         edit(idA, "a by them"),
         edit(idA, "a by us"),
         {{"A", "a by us"}, {"B", "b"}, {"?", copyTitle + "\na by them"}}},
        {"a note both changed alike needs no copy",
         edit(idA, "a by both"),
         edit(idA, "a by both"),
         {{"A", "a by both"}, {"B", "b"}}},
        {"a note new on either side is kept",
         edit(idC, "c by them"),
         edit(idD, "d by us"),
         {{"A", "a"}, {"B", "b"}, {"C", "c by them"}, {"D", "d by us"}}},
        {"deleted by them, unchanged here: goes",
         remove(idA),
         edit(idB, "b by us"),
         {{"B", "b by us"}}},
        {"deleted here, unchanged there: goes",
         edit(idB, "b by them"),
         remove(idA),
         {{"B", "b by them"}}},
        {"deleted by them, edited here: kept",
         remove(idA),
         edit(idA, "a by us"),
         {{"A", "a by us"}, {"B", "b"}}},
        {"edited by them, deleted here: kept",
         edit(idA, "a by them"),
         remove(idA),
         {{"A", "a by them"}, {"B", "b"}}},
        {"they deleted every note",
         [&](NoteStore& store) {
             remove(idA)(store);
             remove(idB)(store);
         },
         edit(idC, "c by us"),
         {{"C", "c by us"}}},
    };
    const auto named = [&](const QUuid& id) {
        return id == idA ? "A" : id == idB ? "B" : id == idC ? "C" : id == idD ? "D" : "?";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QDir(folder()).removeRecursively();
        prepare(NoteJson::encode({Note(idA, "a", 1, 1), Note(idB, "b", 1, 1)}).value());
        NoteStore ours(folder(), {}, NoteStore::maximumFileSize, nullptr, sessions);
        NoteStore theirs(folder());
        ASSERT_EQ(ours.notes().size(), 2);
        ASSERT_EQ(theirs.notes().size(), 2);
        c.theirs(theirs);
        c.ours(ours);
        std::map<QString, QString> inMemory;
        for (const Note& note : ours.notes()) {
            inMemory[named(note.id)] = note.text;
        }
        EXPECT_EQ(inMemory, c.kept);
        const std::optional<QList<Note>> stored = NoteJson::decode(contents(file()));
        EXPECT_EQ(stored.value_or(QList<Note>()), ours.notes()) << "the file holds the same";
        EXPECT_TRUE(damagedFiles(folder()).isEmpty());
    }
}

// Two sessions append to one note, each from the version both read, where the data folder could
// not be locked: the later write keeps its own text in place and the earlier one as a note of its
// own, says so once, and neither session makes another copy when it writes again.
TEST_F(NoteStoreTest, TwoSessionsEditingOneNoteKeepBothTexts) {
    prepare(NoteJson::encode({Note(idA, "Shopping\nbread", 1, 1)}).value());
    test::CategoryLog log("com.orvak.notch.notes");
    NoteStore a(folder(), {}, NoteStore::maximumFileSize, nullptr, sessions);
    NoteStore b(folder(), {}, NoteStore::maximumFileSize, nullptr, sessions);
    // Both have read the version they edit before either writes.
    ASSERT_EQ(b.notes().size(), 1);
    ASSERT_EQ(a.put(idA, "Shopping\nbread\nmilk", 10), Outcome::saved);
    ASSERT_EQ(b.put(idA, "Shopping\nbread\neggs", 20), Outcome::saved);

    const auto texts = [](const QList<Note>& notes) {
        QStringList out;
        for (const Note& note : notes) {
            out << note.text;
        }
        out.sort();
        return out;
    };
    const QStringList both{"Shopping\nbread\neggs", copyTitle + "\nShopping\nbread\nmilk"};
    EXPECT_EQ(texts(b.notes()), both);
    EXPECT_EQ(b.note(idA)->text, "Shopping\nbread\neggs") << "ours stays in its place";
    EXPECT_EQ(texts(NoteJson::decode(contents(file())).value_or(QList<Note>())), both);
    EXPECT_EQ(log.count(QStringLiteral("в другом сеансе")), 1)
        << log.messages().join('\n').toStdString();

    ASSERT_EQ(a.put(idB, "Call Ann", 30), Outcome::saved);
    ASSERT_EQ(b.put(idC, "Pay rent", 40), Outcome::saved);
    QStringList all = QStringList(both) << "Call Ann"
                                        << "Pay rent";
    all.sort();
    EXPECT_EQ(texts(b.notes()), all) << "no second copy";
    EXPECT_EQ(texts(NoteJson::decode(contents(file())).value_or(QList<Note>())), all);
    EXPECT_EQ(log.count(QStringLiteral("в другом сеансе")), 1) << "said once";
}

// Another program rewrites the file under an edit, and the store takes that in (as it does when
// it sees the file change) before the edit is saved: the edit names the text it grew from, so a
// note both changed keeps the edit in place and the program's text as a copy named for it, and
// one only the program changed keeps its change, as when a write finds the file changed.
TEST_F(NoteStoreTest, AnEditOfATextAnotherProgramChangedSinceKeepsBothTexts) {
    const QString base = QStringLiteral("Shopping\nbread");
    const QString milk = base + QStringLiteral("\nmilk");
    const QString eggs = base + QStringLiteral("\neggs");
    const struct {
        const char* why;
        std::optional<QString> theirsA; // none: the program deleted the note
        const char* theirsB;
        QString ours;
        std::map<QString, QString> kept; // id -> text; "?" the copy
        Outcome outcome;
    } cases[] = {
        {"both added a line",
         milk,
         "b",
         eggs,
         {{"A", eggs}, {"B", "b"}, {"?", programCopyTitle + "\n" + milk}},
         Outcome::saved},
        {"both added the same line",
         milk,
         "b",
         milk,
         {{"A", milk}, {"B", "b"}},
         Outcome::unchanged},
        {"cleared here, changed there",
         milk,
         "b",
         QString(),
         {{"A", milk}, {"B", "b"}},
         Outcome::unchanged},
        {"deleted there, changed here",
         std::nullopt,
         "b",
         eggs,
         {{"A", eggs}, {"B", "b"}},
         Outcome::saved},
        {"nothing changed here", milk, "b", base, {{"A", milk}, {"B", "b"}}, Outcome::unchanged},
        {"another note changed there",
         base,
         "b by them",
         eggs,
         {{"A", eggs}, {"B", "b by them"}},
         Outcome::saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QDir(folder()).removeRecursively();
        prepare(NoteJson::encode({Note(idA, base, 1, 1), Note(idB, "b", 1, 1)}).value());
        test::CategoryLog log("com.orvak.notch.notes");
        NoteStore store(folder());
        ASSERT_EQ(store.note(idA)->text, base) << "what the editor opened with";

        QList<Note> theirs{Note(idB, c.theirsB, 1, 5)};
        if (c.theirsA) {
            theirs.prepend(Note(idA, *c.theirsA, 1, 5));
        }
        ASSERT_TRUE(test::replaceByRename(file(), NoteJson::encode(theirs).value()));
        ASSERT_TRUE(store.takeInOthers());
        EXPECT_EQ(store.putEdited(idA, c.ours, base, 20), c.outcome);

        std::map<QString, QString> inMemory;
        for (const Note& note : store.notes()) {
            inMemory[note.id == idA ? "A" : note.id == idB ? "B" : "?"] = note.text;
        }
        EXPECT_EQ(inMemory, c.kept);
        EXPECT_EQ(NoteJson::decode(contents(file())).value_or(QList<Note>()), store.notes())
            << "the file holds the same";
        EXPECT_EQ(log.count(QStringLiteral("Заметки изменены и здесь, и другой программой")),
                  int(c.kept.count("?")))
            << log.messages().join('\n').toStdString();
    }

    // An edit from the text the store holds is a plain change, blank included.
    prepare(NoteJson::encode({Note(idA, base, 1, 1)}).value());
    NoteStore store(folder());
    EXPECT_EQ(store.putEdited(idA, eggs, base, 20), Outcome::saved);
    EXPECT_EQ(store.putEdited(idC, QStringLiteral("new"), QString(), 21), Outcome::saved);
    EXPECT_EQ(store.putEdited(idA, QString(), eggs, 22), Outcome::saved);
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_EQ(store.notes().first().text, QStringLiteral("new"));
}

// A file that holds one note twice (by hand, or from another program): the newer record keeps the
// id and the other text stays as a note of its own, the same in both sessions; the note one
// session deletes stays deleted after the other session's next write, whichever record comes
// first, and the other text is kept once.
TEST_F(NoteStoreTest, ANoteTheFileRepeatsStaysDeletedAfterTheOthersWrite) {
    const struct {
        const char* why;
        QList<Note> stored;
        const char* apart; // the text kept as a note of its own, if any
    } cases[] = {
        {"the newer copy first",
         {Note(idA, "a, newer", 1, 5), Note(idA, "a, older", 1, 2)},
         "a, older"},
        {"the older copy first",
         {Note(idA, "a, older", 1, 2), Note(idA, "a, newer", 1, 5)},
         "a, older"},
        {"two alike", {Note(idA, "a", 1, 2), Note(idA, "a", 1, 2)}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QDir(folder()).removeRecursively();
        prepare(NoteJson::encode(QList<Note>(c.stored) << Note(idB, "b", 1, 1)).value());
        NoteStore ours(folder());
        NoteStore theirs(folder());
        const qsizetype read = c.apart ? 3 : 2;
        ASSERT_EQ(ours.notes().size(), read);
        ASSERT_EQ(theirs.notes(), ours.notes()) << "both sessions give the other text one id";
        ASSERT_EQ(theirs.remove(idA), Outcome::saved);
        ASSERT_EQ(ours.put(idC, "c", 10), Outcome::saved);
        EXPECT_FALSE(ours.note(idA));
        EXPECT_EQ(ours.notes().size(), read);
        const QByteArray stored = contents(file());
        EXPECT_FALSE(stored.contains("\"a, newer") || stored.contains("\"a\""))
            << stored.toStdString();
        EXPECT_EQ(stored.count("a, older"), c.apart ? 1 : 0) << stored.toStdString();
    }
}

// The second text of an id the file repeats is the user's: it is kept under an id of its own when
// the file is read, at the first write, and when another session's file is joined.
TEST_F(NoteStoreTest, TheSecondTextOfARepeatedIdIsKeptApart) {
    const QList<Note> repeated{Note(idA, "kept", 1, 5), Note(idA, "second", 1, 2),
                               Note(idB, "b", 1, 1)};
    const auto texts = [](const QList<Note>& notes) {
        QStringList out;
        for (const Note& note : notes) {
            out << note.text;
        }
        out.sort();
        return out;
    };
    const QStringList all{"b", "kept", "second"};

    prepare(NoteJson::encode(repeated).value());
    NoteStore store(folder());
    EXPECT_EQ(texts(store.notes()), all) << "read";
    EXPECT_EQ(store.note(idA)->text, "kept") << "the newer record keeps the id";
    ASSERT_EQ(store.put(idC, "c", 10), Outcome::saved);
    const std::optional<QList<Note>> written = NoteJson::decode(contents(file()));
    ASSERT_TRUE(written);
    const QStringList withC{"b", "c", "kept", "second"};
    EXPECT_EQ(texts(*written), withC) << "written";

    // Another session's file repeats an id after this store read it.
    QDir(folder()).removeRecursively();
    prepare(NoteJson::encode({Note(idB, "b", 1, 1)}).value());
    NoteStore joining(folder());
    ASSERT_EQ(joining.notes().size(), 1);
    prepare(NoteJson::encode(repeated).value());
    ASSERT_EQ(joining.put(idC, "c", 10), Outcome::saved);
    EXPECT_EQ(texts(joining.notes()), withC) << "joined";
    EXPECT_EQ(texts(NoteJson::decode(contents(file())).value_or(QList<Note>())), withC);
}
