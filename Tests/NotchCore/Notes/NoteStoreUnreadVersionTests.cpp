// Another program (a sync client) renames its version of notes.json over the file in the moment
// between the store's look at the file and its write. Its notes are never replaced unread: they
// are joined, and a note both changed keeps their text as a copy.
#include "InterposedFileRenames.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "StoredNoteTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;
using namespace quillmere::test;
using Outcome = NoteStorage::Outcome;

namespace {

const QUuid unreadIdA = QUuid::fromString(QStringLiteral("0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B"));
const QUuid unreadIdB = QUuid::fromString(QStringLiteral("1A2B3C4D-0000-4000-8000-000000000001"));
const QUuid unreadIdC = QUuid::fromString(QStringLiteral("2A2B3C4D-0000-4000-8000-000000000002"));
const QString unreadCopyTitle = QStringLiteral("Копия из другой программы");
const QString unreadBread = QStringLiteral("Shopping\nbread");
const QString unreadMilk = unreadBread + QStringLiteral("\nmilk");

class NoteStoreUnreadVersion : public testing::Test {
protected:
    QString folder() const { return dir.path(); }
    QString file() const { return dir.filePath(QStringLiteral("notes.json")); }
    QStringList sortedTexts() const {
        QStringList texts = storedNoteTexts(file());
        texts.sort();
        return texts;
    }
    // Every name in the folder but the file's: what a write left.
    QStringList leftBeside() const {
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("notes.json"));
        return names;
    }
    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(NoteStoreUnreadVersion, AVersionRenamedInJustBeforeTheWriteIsJoined) {
    enum class Edit { type, removeLast };
    const struct {
        const char* why;
        int refusal; // the file system's answer to an exchange: 0 where it has one
        Edit edit;
        QStringList stored;
    } cases[] = {
        {"typing, exchange",
         0,
         Edit::type,
         {unreadBread + "!", unreadCopyTitle + "\n" + unreadMilk, "from them"}},
        {"typing, no exchange",
         EINVAL,
         Edit::type,
         {unreadBread + "!", unreadCopyTitle + "\n" + unreadMilk, "from them"}},
        {"removing the last note, exchange", 0, Edit::removeLast, {unreadMilk, "from them"}},
        {"removing the last note, no exchange",
         EINVAL,
         Edit::removeLast,
         {unreadMilk, "from them"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QFile::remove(file());
        ASSERT_TRUE(replaceByRename(
            file(), NoteJson::encode({Note(unreadIdA, unreadBread, 1, 1)}).value()));
        InterposedFileRenames renames;
        renames.refusal = c.refusal;
        NoteStore store(folder(), {}, NoteStore::maximumFileSize, nullptr,
                        NoteStore::Others::programs, &renames);
        ASSERT_EQ(store.notes().size(), 1);
        renames.before = [&] {
            ASSERT_TRUE(
                replaceByRename(file(), NoteJson::encode({Note(unreadIdC, "from them", 1, 60),
                                                          Note(unreadIdA, unreadMilk, 1, 50)})
                                            .value()));
        };

        const Outcome outcome = c.edit == Edit::type ? store.put(unreadIdA, unreadBread + "!", 100)
                                                     : store.remove(unreadIdA);

        EXPECT_FALSE(renames.before) << "the other program wrote in between";
        EXPECT_EQ(outcome, Outcome::saved);
        EXPECT_EQ(sortedTexts(), sorted(c.stored));
        QStringList listed;
        for (const Note& note : store.notes()) {
            listed << note.text;
        }
        EXPECT_EQ(sorted(listed), sorted(c.stored)) << "the store holds what the file holds";
        EXPECT_EQ(leftBeside(), QStringList()) << "the version joined is not kept any longer";
        EXPECT_FALSE(store.hasUnsaved());
    }
}

// Another program changed only the dates of the note being edited: the edit holds its whole
// text, and no copy of the text it grew from is made.
TEST_F(NoteStoreUnreadVersion, DatesChangedThereMakeNoCopyOfTheOldText) {
    const struct {
        const char* why;
        Note theirs;
        QStringList stored;
    } cases[] = {
        {"updated moved", Note(unreadIdA, unreadBread, 1, 40), {unreadBread + "!", "b"}},
        {"created and updated moved",
         Note(unreadIdA, unreadBread, 30, 40),
         {unreadBread + "!", "b"}},
        {"the text changed too",
         Note(unreadIdA, unreadMilk, 1, 40),
         {unreadBread + "!", unreadCopyTitle + "\n" + unreadMilk, "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(replaceByRename(file(), NoteJson::encode({Note(unreadIdA, unreadBread, 1, 1),
                                                              Note(unreadIdB, "b", 1, 1)})
                                                .value()));
        NoteStore store(folder());
        ASSERT_EQ(store.notes().size(), 2);
        ASSERT_TRUE(replaceByRename(
            file(), NoteJson::encode({c.theirs, Note(unreadIdB, "b", 1, 1)}).value()));
        // As the editor saves: from the text it showed, before the store took in the change.
        EXPECT_EQ(store.putEdited(unreadIdA, unreadBread + "!", unreadBread, 100), Outcome::saved);
        EXPECT_EQ(sortedTexts(), sorted(c.stored));
    }
}

// A write cut off between the exchange and its join left another program's version kept beside
// the file: the next start joins it, keeping every note of it, writes, and lets it go. One that
// does not hold notes is set aside where the user is told of it, never removed.
TEST_F(NoteStoreUnreadVersion, AVersionAWriteLeftKeptIsJoinedAtTheStart) {
    ASSERT_TRUE(replaceByRename(
        file(),
        NoteJson::encode({Note(unreadIdA, unreadBread + "!", 1, 100), Note(unreadIdB, "b", 1, 1)})
            .value()));
    const QString kept = dir.filePath(QStringLiteral(".notes.json.quillmere-whole-0-0-0-AbCdEf"));
    ASSERT_TRUE(replaceByRename(
        kept, NoteJson::encode({Note(unreadIdC, "from them", 1, 60),
                                Note(unreadIdA, unreadMilk, 1, 50), Note(unreadIdB, "b", 1, 1)})
                  .value()));
    {
        NoteStore store(folder());
        EXPECT_EQ(store.notes().size(), 4);
        EXPECT_FALSE(store.hasUnsaved());
    }
    EXPECT_EQ(sortedTexts(),
              sorted({unreadBread + "!", unreadCopyTitle + "\n" + unreadMilk, "b", "from them"}));
    EXPECT_EQ(leftBeside(), QStringList());

    ASSERT_TRUE(replaceByRename(kept, "{\"half"));
    NoteStore store(folder());
    EXPECT_EQ(store.notes().size(), 4);
    const QStringList aside =
        QDir(folder()).entryList({QStringLiteral("notes-damaged-*.json")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(leftBeside(), aside);
    ASSERT_TRUE(store.unreadableFile());
    EXPECT_EQ(*store.unreadableFile(), dir.filePath(aside.first()));
    EXPECT_TRUE(store.unreadableWasOthersVersion()) << "told as another program's version";
    QFile setAside(dir.filePath(aside.first()));
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(setAside.readAll(), "{\"half");
}

// Another program writes its version into the file in place (an editor's save) right after the
// store's write put the file there: the store's next write reads it and joins it, never
// replacing it unread.
TEST_F(NoteStoreUnreadVersion, AVersionWrittenInPlaceRightAfterAWriteIsJoinedByTheNext) {
    ASSERT_TRUE(
        replaceByRename(file(), NoteJson::encode({Note(unreadIdA, unreadBread, 1, 1)}).value()));
    InterposedFileRenames renames;
    NoteStore store(folder(), {}, NoteStore::maximumFileSize, nullptr, NoteStore::Others::programs,
                    &renames);
    bool wrote = false;
    renames.afterExchange = [&] {
        if (!wrote) {
            wrote = writeInPlace(file(), NoteJson::encode({Note(unreadIdC, "from them", 1, 60),
                                                           Note(unreadIdA, unreadMilk, 1, 50)})
                                             .value());
        }
    };
    ASSERT_EQ(store.put(unreadIdA, unreadMilk, 50), Outcome::saved);
    ASSERT_TRUE(wrote) << "the other program wrote in between";

    EXPECT_EQ(store.put(unreadIdB, "b", 100), Outcome::saved);

    EXPECT_EQ(sortedTexts(), sorted({unreadMilk, "from them", "b"}));
    EXPECT_EQ(leftBeside(), QStringList());
}
