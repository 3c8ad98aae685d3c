// A notes file that was out of reach for a while (a folder in its place) and then comes back:
// what the store changed meanwhile is joined against the version it last wrote, so its own
// deletion stands and its own change is no other session's. And the store's log lines about a
// damaged file keep their words.
#include "CategoryLog.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using ReachOutcome = NoteStorage::Outcome;

const QUuid reachNote = QUuid::fromString(QStringLiteral("0f8e5a2c-1b3d-4e5f-9a8b-7c6d5e4f3a2b"));

QByteArray reachContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NoteFileOutOfReachTest : public testing::Test {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/Quillmere"); }
    QString file() const { return folder() + QStringLiteral("/notes.json"); }
    QString kept() const { return folder() + QStringLiteral("/kept.json"); }
    // The file is moved away and a folder takes its place.
    void takeAway() const {
        ASSERT_TRUE(QFile::rename(file(), kept()));
        ASSERT_TRUE(QDir().mkpath(file()));
    }
    // The folder goes and the same file comes back (a rename: its change time differs).
    void putBack() const {
        ASSERT_TRUE(QDir(file()).removeRecursively());
        ASSERT_TRUE(QFile::rename(kept(), file()));
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(NoteFileOutOfReachTest, WhatTheStoreChangedMeanwhileStandsOnceTheFileIsBack) {
    const struct {
        const char* name;
        std::function<ReachOutcome(NoteStore&)> change;
        QStringList texts;
    } cases[] = {
        {"deleted", [](NoteStore& store) { return store.remove(reachNote); }, {}},
        {"changed",
         [](NoteStore& store) { return store.put(reachNote, QStringLiteral("y"), 2); },
         {QStringLiteral("y")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        CategoryLog log("com.orvak.notch.notes");
        NoteStore store(folder());
        ASSERT_EQ(store.put(reachNote, QStringLiteral("x"), 1), ReachOutcome::saved);
        takeAway();
        ASSERT_EQ(c.change(store), ReachOutcome::failed) << "the folder is in the way";
        putBack();

        EXPECT_EQ(store.retry(), ReachOutcome::saved);
        QStringList texts;
        for (const Note& note : store.notes()) {
            texts << note.text;
        }
        EXPECT_EQ(texts, c.texts);
        if (c.texts.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file())) << reachContents(file()).toStdString();
        } else {
            const std::optional<QList<Note>> stored = NoteJson::decode(reachContents(file()));
            ASSERT_TRUE(stored.has_value());
            ASSERT_EQ(stored->size(), 1);
            EXPECT_EQ(stored->first().text, c.texts.first());
        }
        EXPECT_EQ(log.count(QStringLiteral("Заметки изменены и здесь")), 0)
            << log.messages().join('\n').toStdString();
    }
}

// The same after a deletion that failed: a later change of the note while the file is back
// makes it anew, with no copy of the text the store itself wrote before.
TEST_F(NoteFileOutOfReachTest, ANoteMadeAgainAfterAFailedDeletionGetsNoCopy) {
    CategoryLog log("com.orvak.notch.notes");
    NoteStore store(folder());
    ASSERT_EQ(store.put(reachNote, QStringLiteral("x"), 1), ReachOutcome::saved);
    takeAway();
    ASSERT_EQ(store.remove(reachNote), ReachOutcome::failed);
    putBack();
    EXPECT_EQ(store.put(reachNote, QStringLiteral("y"), 2), ReachOutcome::saved);
    ASSERT_EQ(store.notes().size(), 1);
    EXPECT_EQ(store.notes().first().text, QStringLiteral("y"));
    EXPECT_EQ(NoteJson::decode(reachContents(file()))->size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Заметки изменены и здесь")), 0)
        << log.messages().join('\n').toStdString();
}

// The folder goes and no file comes back: nobody removed the store's notes, so all of them are
// written, the one it wrote before the folder came as well.
TEST_F(NoteFileOutOfReachTest, AFileThatStaysGoneTakesNoneOfTheNotesWithIt) {
    const QUuid other = QUuid::fromString(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001"));
    NoteStore store(folder());
    ASSERT_EQ(store.put(reachNote, QStringLiteral("x"), 1), ReachOutcome::saved);
    takeAway();
    ASSERT_EQ(store.put(other, QStringLiteral("b"), 2), ReachOutcome::failed);
    ASSERT_TRUE(QDir(file()).removeRecursively());
    EXPECT_EQ(store.retry(), ReachOutcome::saved);
    EXPECT_EQ(store.notes().size(), 2);
    EXPECT_EQ(NoteJson::decode(reachContents(file())).value_or(QList<Note>()).size(), 2);
}

// The lines a damaged file leaves in the log, word for word; the cause of the damage is not said.
TEST_F(NoteFileOutOfReachTest, ADamagedFileIsLoggedInTheStoresOwnWords) {
    const struct {
        const char* name;
        bool movable;
        QString line;
    } cases[] = {
        {"set aside", true, QStringLiteral("Файл заметок не читается — отложен как %1")},
        {"cannot be set aside", false,
         QStringLiteral("Файл заметок не читается и не откладывается: refused")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        {
            QFile damaged(file());
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write("not notes");
        }
        CategoryLog log("com.orvak.notch.notes");
        NoteStore store(folder(), [&c](const QString& from, const QString& to, QString* error) {
            if (!c.movable) {
                *error = QStringLiteral("refused");
                return false;
            }
            return QFile::rename(from, to);
        });
        ASSERT_TRUE(store.notes().isEmpty());
        const QStringList aside =
            QDir(folder()).entryList({QStringLiteral("notes-damaged-*.json")}, QDir::Files);
        ASSERT_EQ(aside.size(), c.movable ? 1 : 0);
        EXPECT_EQ(log.messages(), QStringList{c.movable ? c.line.arg(aside.first()) : c.line});
    }
}
