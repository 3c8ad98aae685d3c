#include "CategoryLog.h"
#include "InterposedFileRenames.h"
#include "NoFileOverride.h"
#include "QtPrinters.h"
#include "SmallFileSystem.h"

#include "NotchCore/Voice/DictationStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <sys/stat.h>

using namespace quillmere;

namespace {

DictationEntry entry(const QString& text, Date date = 1000, QUuid id = QUuid::createUuid()) {
    return DictationEntry{id, text, date, QStringLiteral("local")};
}

QList<DictationEntry> entries(std::initializer_list<qsizetype> sizes) {
    QList<DictationEntry> list;
    for (qsizetype size : sizes) {
        list.append(entry(QString(size, QLatin1Char('a'))));
    }
    return list;
}

class StoreTest : public ::testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("dictation.json")); }
    void writeFile(const QByteArray& data) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QByteArray readFile() const { return contents(path()); }
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList damagedFiles() const {
        return QDir(folder.path())
            .entryList({QStringLiteral("dictation-damaged-*.json")}, QDir::Files);
    }
    QTemporaryDir folder;
};

} // namespace

TEST(DictationStoreRules, Keep) {
    const qsizetype MiB = 1024 * 1024;
    // The newest is always kept and not counted; a longer older entry can fall out while a
    // shorter, older one stays.
    const auto kept =
        DictationStore::keep(entries({3 * MiB, MiB * 3 / 2, MiB, MiB * 4 / 10}), 2 * MiB);
    QList<qsizetype> sizes;
    for (const auto& e : kept) {
        sizes.append(DictationStore::size(e));
    }
    EXPECT_EQ(sizes, (QList<qsizetype>{3 * MiB, MiB * 3 / 2, MiB * 4 / 10}));
    EXPECT_TRUE(DictationStore::keep({}, 10).isEmpty());
    EXPECT_EQ(DictationStore::keep(entries({5, 2, 2, 1}), 3).size(), 3);
}

TEST(DictationStoreRules, SizesAndInsert) {
    EXPECT_EQ(DictationStore::size(entry(QStringLiteral("Жa"))), 3);
    EXPECT_EQ(DictationStore::totalBytes({}), 0);
    const QUuid id = QUuid::createUuid();
    const auto list = DictationStore::insert(
        entry(QStringLiteral("new"), 2, id),
        {entry(QStringLiteral("old"), 1, id), entry(QStringLiteral("other"))}, 200,
        DictationStore::budget);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].text, "new");
    EXPECT_EQ(list[1].text, "other");
    // Blank texts are not filed; the text is kept untrimmed otherwise.
    EXPECT_TRUE(DictationStore::insert(entry(QStringLiteral(" \n\t")), {}, 200, 100).isEmpty());
    EXPECT_EQ(DictationStore::insert(entry(QStringLiteral(" x ")), {}, 200, 100)[0].text, " x ");
}

TEST_F(StoreTest, FileFormatAndMode) {
    DictationStore store(folder.path());
    EXPECT_FALSE(QFileInfo::exists(path()));
    const QUuid id = QUuid::fromString(QStringLiteral("0b5e7c2a-1f3d-4e5f-8a9b-0c1d2e3f4a5b"));
    ASSERT_TRUE(store.add(
        DictationEntry{id, QStringLiteral("привет \"мир\""), 1234.5, QStringLiteral("cloud")}));
    const QByteArray data = readFile();
    EXPECT_FALSE(data.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(data).array();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject object = array[0].toObject();
    EXPECT_EQ(object.keys(), (QStringList{"date", "engine", "id", "text"}));
    EXPECT_EQ(object["id"].toString(), "0B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(object["date"].toDouble(), 1234.5);
    EXPECT_EQ(object["text"].toString(), "привет \"мир\"");

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    DictationStore again(folder.path());
    EXPECT_EQ(again.entries(), store.entries());
}

TEST_F(StoreTest, AddRemoveClear) {
    DictationStore store(folder.path());
    EXPECT_FALSE(store.add(entry(QStringLiteral("  "))));
    EXPECT_FALSE(QFileInfo::exists(path()));
    // A write gives the file a new version (a new inode); the file stays, as removing it would
    // tell the store that another instance cleared the history.
    const auto version = [&] { return FileAside::stampOf(path()); };
    const DictationEntry first = entry(QStringLiteral("один"));
    ASSERT_TRUE(store.add(first));
    auto before = version();
    EXPECT_FALSE(store.add(first)) << "the same entry again changes nothing";
    EXPECT_EQ(version(), before) << "and writes nothing";
    ASSERT_TRUE(store.add(entry(QStringLiteral("два"))));
    EXPECT_NE(version(), before);

    before = version();
    store.remove(QUuid::createUuid());
    EXPECT_EQ(version(), before) << "an unknown id writes nothing";
    store.remove(first.id);
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_NE(version(), before);
    store.remove(store.entries().first().id);
    EXPECT_FALSE(QFileInfo::exists(path())) << "the last removal deletes the file";

    store.clear();
    store.add(entry(QStringLiteral("три")));
    store.clear();
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(StoreTest, LimitAppliesFromTheNextAdd) {
    QList<DictationEntry> many;
    for (int i = 0; i < 250; ++i) {
        many.append(entry(QString::number(i)));
    }
    writeFile(DictationStore::encode(many));
    DictationStore store(folder.path());
    EXPECT_EQ(store.entries().size(), 250);
    store.add(entry(QStringLiteral("new")));
    EXPECT_EQ(store.entries().size(), 200);
    EXPECT_EQ(store.entries().first().text, "new");
    EXPECT_EQ(store.entries().last().text, "198");
}

TEST_F(StoreTest, DamagedFilesAreSetAsideAndNeverOverwritten) {
    const QByteArray good = DictationStore::encode({entry(QStringLiteral("x"))});
    const QByteArray cases[] = {
        "",
        "{}",
        "[1]",
        "[{\"id\":\"0B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B\",\"text\":\"x\",\"date\":1}]",
        "[{\"id\":\"nope\",\"text\":\"x\",\"date\":1,\"engine\":\"local\"}]",
        "[{\"id\":\"0B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B\",\"text\":\"x\",\"date\":\"1\","
        "\"engine\":\"local\"}]",
        good.left(good.size() - 1),
    };
    for (const QByteArray& data : cases) {
        QFile::remove(path());
        for (const QString& name : damagedFiles()) {
            QFile::remove(folder.filePath(name));
        }
        writeFile(data);
        DictationStore store(folder.path());
        EXPECT_TRUE(store.entries().isEmpty()) << data.toStdString();
        const QStringList aside = damagedFiles();
        ASSERT_EQ(aside.size(), 1) << data.toStdString();
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^dictation-damaged-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                       "[0-9A-F]{4}-[0-9A-F]{12}\\.json$"))
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path()));
        store.add(entry(QStringLiteral("новое")));
        EXPECT_EQ(DictationStore::decode(readFile())->size(), 1);
        EXPECT_EQ(contents(folder.filePath(aside.first())), data) << "never touched again";
    }
}

// While a damaged history cannot be moved, no change replaces or removes it; once it can, the
// next change moves it first.
TEST_F(StoreTest, ADamagedFileThatStaysInPlaceIsNeverOverwritten) {
    writeFile("damaged");
    bool canMove = false;
    DictationStore store(folder.path(),
                         [&](const QString& from, const QString& to, QString* error) {
                             if (!canMove) {
                                 *error = QStringLiteral("refused");
                                 return false;
                             }
                             return QFile::rename(from, to);
                         });
    EXPECT_TRUE(store.entries().isEmpty());
    store.add(entry(QStringLiteral("один")));
    EXPECT_EQ(store.entries().size(), 1) << "kept in memory";
    EXPECT_EQ(readFile(), "damaged");
    store.clear();
    EXPECT_EQ(readFile(), "damaged");

    canMove = true;
    store.add(entry(QStringLiteral("два")));
    ASSERT_EQ(damagedFiles().size(), 1);
    EXPECT_EQ(contents(folder.filePath(damagedFiles().first())), "damaged");
    EXPECT_EQ(DictationStore::decode(readFile())->size(), 1);
}

// A file even its owner may not read (mode 000) is not damaged: it stays in place, untouched, and
// no change is written over it; once it can be read, the next change joins its entries. As root,
// the store reads without root's power over file modes.
TEST_F(StoreTest, AFileThatCannotBeOpenedStaysInPlaceAndIsNeverWrittenOver) {
    const QByteArray data = DictationStore::encode({entry(QStringLiteral("x"), 5)});
    writeFile(data);
    ASSERT_TRUE(QFile::setPermissions(path(), {}));
    std::optional<DictationStore> store;
    {
        const test::NoFileOverride asOwner;
        if (!asOwner.usable()) {
            GTEST_SKIP() << "running as root without the right to give up reading past file "
                            "modes, so a mode-000 file would read";
        }
        store.emplace(folder.path());
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_EQ(store->unreadableFile(), path());
        EXPECT_EQ(store->readError(), EACCES);
        store->add(entry(QStringLiteral("новое"), 9));
        store->clear();
        store->add(entry(QStringLiteral("ещё"), 10));
    }
    EXPECT_TRUE(damagedFiles().isEmpty()) << "not set aside";
    EXPECT_EQ(readFile(), data) << "nothing written over it";

    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    store->add(entry(QStringLiteral("третье"), 11));
    EXPECT_EQ(store->unreadableFile(), std::nullopt);
    ASSERT_EQ(store->entries().size(), 3);
    EXPECT_EQ(store->entries().last().text, QStringLiteral("x"));
    EXPECT_EQ(DictationStore::decode(readFile()), store->entries());
}

// Two stores on one folder, as two instances run where the folder cannot be locked: each write
// joins what the other wrote since, so no entry one adds is lost and one removed stays removed.
TEST_F(StoreTest, TwoStoresOnOneFolderKeepEachOthersEntries) {
    const DictationEntry first = entry(QStringLiteral("первое"), 1);
    const DictationEntry second = entry(QStringLiteral("второе"), 2);
    writeFile(DictationStore::encode({second, first}));
    DictationStore a(folder.path());
    DictationStore b(folder.path());
    const DictationEntry fromA = entry(QStringLiteral("от A"), 3);
    const DictationEntry fromB = entry(QStringLiteral("от B"), 4);
    a.add(fromA);
    b.add(fromB);
    EXPECT_EQ(b.entries(), (QList<DictationEntry>{fromB, fromA, second, first}));
    b.remove(second.id);
    a.remove(first.id);
    EXPECT_EQ(a.entries(), (QList<DictationEntry>{fromB, fromA}));
    EXPECT_EQ(DictationStore::decode(readFile()), a.entries());
    b.clear();
    const DictationEntry late = entry(QStringLiteral("позже"), 5);
    a.add(late);
    EXPECT_EQ(a.entries(), QList<DictationEntry>{late}) << "cleared there, added here";
}

// A history that holds one id twice (by hand, or from another program): the first entry keeps
// the id and the second text stays under an id of its own, the same in both instances. What one
// instance removes or clears stays gone after the other instance's next write.
TEST_F(StoreTest, EntriesTheFileRepeatsStayRemovedAfterTheOthersWrite) {
    const QUuid id = QUuid::createUuid();
    const DictationEntry newer = entry(QStringLiteral("новее"), 2, id);
    const DictationEntry older = entry(QStringLiteral("старее"), 1, id);
    const struct {
        const char* why;
        void (*change)(DictationStore&, const QUuid&);
        QStringList left; // the texts the other instance keeps
    } cases[] = {
        {"cleared", [](DictationStore& store, const QUuid&) { store.clear(); }, {"новое"}},
        {"removed",
         [](DictationStore& store, const QUuid& id) { store.remove(id); },
         {"новое", "старее"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        writeFile(DictationStore::encode({newer, older}));
        DictationStore a(folder.path());
        DictationStore b(folder.path());
        ASSERT_EQ(a.entries().size(), 2);
        ASSERT_EQ(a.entries(), b.entries());
        EXPECT_EQ(a.entries()[0], newer);
        EXPECT_NE(a.entries()[1].id, id);
        EXPECT_EQ(a.entries()[1].text, older.text);
        c.change(a, id);
        const DictationEntry added = entry(QStringLiteral("новое"), 3);
        b.add(added);
        QStringList left;
        for (const DictationEntry& kept : b.entries()) {
            left << kept.text;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(DictationStore::decode(readFile()), b.entries());
        QFile::remove(path());
    }
}

// The second text of an id the history repeats, written by another instance, is kept at the join.
TEST_F(StoreTest, TheSecondTextOfARepeatedIdIsKeptAtTheJoin) {
    DictationStore store(folder.path());
    const QUuid id = QUuid::createUuid();
    writeFile(DictationStore::encode(
        {entry(QStringLiteral("первое"), 2, id), entry(QStringLiteral("второе"), 1, id)}));
    store.add(entry(QStringLiteral("своё"), 3));
    QStringList texts;
    for (const DictationEntry& kept : store.entries()) {
        texts << kept.text;
    }
    EXPECT_EQ(texts, (QStringList{"своё", "первое", "второе"}));
    EXPECT_EQ(DictationStore::decode(readFile()), store.entries());
}

// One byte that is not UTF-8 in an entry's text costs that character, not the history.
TEST_F(StoreTest, ABadByteCostsOnlyItsCharacter) {
    writeFile("[{\"id\":\"0B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B\",\"text\":\"при\xffвет\","
              "\"date\":1,\"engine\":\"local\"},"
              "{\"id\":\"1B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B\",\"text\":\"мир\",\"date\":1,"
              "\"engine\":\"local\"}]");
    DictationStore store(folder.path());
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(store.entries()[0].text, QStringLiteral("при\uFFFDвет"));
    EXPECT_EQ(store.entries()[1].text, QStringLiteral("мир"));
    EXPECT_TRUE(damagedFiles().isEmpty());
}

// A history larger than the store reads is not damaged: it stays where it is, unread, and
// nothing is written over it; a folder in its place stays as well.
TEST_F(StoreTest, OversizedFileIsNotReadAndStaysInPlace) {
    QList<DictationEntry> big;
    big.append(entry(QString(DictationStore::maxFileBytes, QLatin1Char('a'))));
    const QByteArray data = DictationStore::encode(big);
    writeFile(data);
    DictationStore store(folder.path());
    EXPECT_TRUE(store.entries().isEmpty());
    EXPECT_EQ(store.unreadableFile(), path());
    EXPECT_EQ(store.readError(), EFBIG);
    store.add(entry(QStringLiteral("новое")));
    EXPECT_EQ(readFile(), data) << "never written over";
    EXPECT_TRUE(damagedFiles().isEmpty());

    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path()));
    DictationStore onFolder(folder.path());
    EXPECT_EQ(onFolder.readError(), EISDIR);
    onFolder.add(entry(QStringLiteral("ещё")));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(QDir(folder.path())
                    .entryList({QStringLiteral("dictation-damaged-*")}, QDir::AllEntries)
                    .isEmpty());
}

// An entry removed while a folder stood in the file's place stays removed once the same file
// is back: the store's own last write is joined as such, not as another session's entries.
TEST_F(StoreTest, AnEntryRemovedWhileTheFileWasAwayStaysRemoved) {
    const QString kept = folder.filePath(QStringLiteral("kept.json"));
    DictationStore store(folder.path());
    const DictationEntry first = entry(QStringLiteral("первая"), 1000);
    ASSERT_TRUE(store.add(first));
    ASSERT_TRUE(QFile::rename(path(), kept));
    ASSERT_TRUE(QDir().mkpath(path()));
    store.remove(first.id);
    ASSERT_TRUE(QFileInfo(path()).isDir()) << "nothing written over the folder";
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(QFile::rename(kept, path()));

    ASSERT_TRUE(store.add(entry(QStringLiteral("вторая"), 2000)));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().text, QStringLiteral("вторая"));
    EXPECT_FALSE(readFile().contains("первая")) << readFile().toStdString();
}

TEST_F(StoreTest, ExtraKeysAreIgnored) {
    writeFile("[{\"id\":\"0B5E7C2A-1F3D-4E5F-8A9B-0C1D2E3F4A5B\",\"text\":\"x\",\"date\":5,"
              "\"engine\":\"future\",\"extra\":true}]");
    DictationStore store(folder.path());
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().engine, "future");
}

TEST(DictationStoreDisk, AWriteThatFindsTheDiskFullKeepsTheOldFileAndSaysSo) {
    // A 64 KiB file system of the test's own, filled to the last page after the first save.
    SmallFileSystem disk("64k");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root)";
    }

    DictationStore store(disk.path());
    ASSERT_TRUE(store.add(entry(QStringLiteral("первая фраза"))));
    const auto stored = [&] {
        QFile file(store.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray saved = stored();
    ASSERT_FALSE(saved.isEmpty());
    {
        QFile filler(disk.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size() && filler.flush()) {
        }
    }

    test::CategoryLog log("com.orvak.notch.voice");
    store.add(entry(QString(8000, QLatin1Char('b'))));
    EXPECT_EQ(stored(), saved);
    EXPECT_EQ(log.count(QStringLiteral("История диктовок не записана")), 1);
    EXPECT_EQ(store.entries().size(), 2); // kept for the next write
}

// Another program renames its history over the file in the moment between the store's look and
// its write (a new dictation, or the last entry removed): its entries are joined and written,
// never replaced unread, whether or not the file system can exchange two names.
TEST_F(StoreTest, AHistoryRenamedInJustBeforeTheWriteIsJoined) {
    for (const int refusal : {0, EINVAL}) {
        for (const bool removing : {false, true}) {
            SCOPED_TRACE(testing::Message() << refusal << " " << removing);
            const DictationEntry first = entry(QStringLiteral("first"), 1000);
            const DictationEntry theirs = entry(QStringLiteral("theirs"), 1500);
            writeFile(DictationStore::encode({first}));
            test::InterposedFileRenames renames;
            renames.refusal = refusal;
            DictationStore store(folder.path(), {}, nullptr, &renames);
            ASSERT_EQ(store.entries().size(), 1);
            renames.before = [&] {
                const QString beside = folder.filePath(QStringLiteral("theirs.json"));
                QFile file(beside);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(DictationStore::encode({theirs, first}));
                file.close();
                ASSERT_TRUE(QFile::remove(path()) && QFile::rename(beside, path()));
            };

            QStringList expected{QStringLiteral("theirs")};
            if (removing) {
                store.remove(first.id);
            } else {
                store.add(entry(QStringLiteral("ours"), 2000));
                expected = QStringList{QStringLiteral("ours"), QStringLiteral("theirs"),
                                       QStringLiteral("first")};
            }

            EXPECT_FALSE(renames.before) << "the other program wrote in between";
            EXPECT_FALSE(store.unsaved());
            QStringList stored;
            for (const DictationEntry& kept :
                 DictationStore::decode(readFile()).value_or(QList<DictationEntry>())) {
                stored << kept.text;
            }
            EXPECT_EQ(stored, expected);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("dictation.json")});
        }
    }
}

// Another program adds an entry to the history in place (opened with truncation) right after the
// store's write put the file there: the next write reads and joins it, never replacing it unread.
TEST_F(StoreTest, AHistoryWrittenInPlaceRightAfterAWriteIsJoinedByTheNext) {
    const DictationEntry first = entry(QStringLiteral("first"), 1000);
    const DictationEntry theirs = entry(QStringLiteral("theirs"), 1500);
    const DictationEntry ours = entry(QStringLiteral("ours"), 1200);
    writeFile(DictationStore::encode({first}));
    test::InterposedFileRenames renames;
    DictationStore store(folder.path(), {}, nullptr, &renames);
    ASSERT_EQ(store.entries().size(), 1);
    bool wrote = false;
    renames.afterExchange = [&] {
        if (!wrote) {
            QFile file(path());
            wrote = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(DictationStore::encode({theirs, ours, first})) > 0;
        }
    };
    store.add(ours);
    ASSERT_TRUE(wrote) << "the other program wrote in between";

    store.add(entry(QStringLiteral("later"), 2000));

    QStringList stored;
    for (const DictationEntry& kept :
         DictationStore::decode(readFile()).value_or(QList<DictationEntry>())) {
        stored << kept.text;
    }
    EXPECT_EQ(stored, (QStringList{QStringLiteral("later"), QStringLiteral("theirs"),
                                   QStringLiteral("ours"), QStringLiteral("first")}));
}

// Another program changed an entry's text where the store cannot tell which text is newer: at a
// start, a version a write left kept beside the file; in one write, two versions renamed in at
// successive rounds, each grown from the text the file held before. No text is lost: theirs stays
// beside ours as an entry of its own with its own date.
TEST_F(StoreTest, BothTextsOfAnEntryChangedOnBothSidesStay) {
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const auto texts = [this] {
        QStringList stored;
        for (const DictationEntry& kept :
             DictationStore::decode(readFile()).value_or(QList<DictationEntry>())) {
            stored << kept.text;
        }
        stored.sort();
        return stored;
    };
    const auto shown = [](const DictationStore& store) {
        QStringList list;
        for (const DictationEntry& kept : store.entries()) {
            list << kept.text;
        }
        list.sort();
        return list;
    };
    const auto renameIn = [this](const QList<DictationEntry>& list) {
        const QString beside = folder.filePath(QStringLiteral("theirs.json"));
        QFile file(beside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DictationStore::encode(list));
        file.close();
        ASSERT_TRUE(QFile::remove(path()) && QFile::rename(beside, path()));
    };
    {
        SCOPED_TRACE("a kept version at the start");
        writeFile(DictationStore::encode({entry(QStringLiteral("délta ✓ #2"), 1000, id)}));
        const QString kept =
            folder.filePath(QStringLiteral(".dictation.json.quillmere-whole-0-0-0-AbCdEf"));
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DictationStore::encode({entry(QStringLiteral("délta ✓ #4"), 1100, id)}));
        file.close();

        const DictationStore store(folder.path());
        const QStringList both{QStringLiteral("délta ✓ #2"), QStringLiteral("délta ✓ #4")};
        EXPECT_EQ(shown(store), both);
        EXPECT_EQ(texts(), both);
        EXPECT_FALSE(QFile::exists(kept));
        // A second instance joining the same file keeps the one copy.
        EXPECT_EQ(shown(DictationStore(folder.path())), both);
    }
    ASSERT_TRUE(QFile::remove(path()));
    {
        SCOPED_TRACE("two versions renamed in at successive rounds of one write");
        const DictationEntry original = entry(QStringLiteral("original"), 1000, id);
        writeFile(DictationStore::encode({original}));
        test::InterposedFileRenames renames;
        DictationStore store(folder.path(), {}, nullptr, &renames);
        const DictationEntry ours = entry(QStringLiteral("ours"), 2000);
        renames.before = [&] { renameIn({entry(QStringLiteral("alpha #5"), 1000, id)}); };
        // The second comes once the first is replaced, grown from what the file held then: the
        // store's new entry and the original text.
        bool second = false;
        renames.afterExchange = [&] {
            if (!std::exchange(second, true)) {
                renames.before = [&] {
                    renameIn({ours, entry(QStringLiteral("eps/ilon #6"), 1000, id)});
                };
            }
        };
        store.add(ours);
        ASSERT_TRUE(second && !renames.before) << "both versions came in";

        const QStringList all{QStringLiteral("alpha #5"), QStringLiteral("eps/ilon #6"),
                              QStringLiteral("ours")};
        EXPECT_EQ(shown(store), all);
        EXPECT_EQ(texts(), all);
    }
}
