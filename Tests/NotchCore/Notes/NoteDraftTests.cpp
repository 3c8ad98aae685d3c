#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Notes/NoteDraft.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using Outcome = NoteStorage::Outcome;

namespace {

class NoteDraftTest : public testing::Test {
protected:
    std::unique_ptr<NoteDraft> make(const QString& text = QString()) {
        return std::make_unique<NoteDraft>(
            id, text, 0.5,
            [this](const QUuid& noteId, const QString& saved, const QString& base) {
                EXPECT_EQ(noteId, id);
                writes << saved;
                bases << base;
                writeTimes << clock.monotonic();
                return answer;
            },
            scheduler);
    }

    ManualClock clock{1000};
    FakeScheduler scheduler{clock};
    QUuid id = QUuid::createUuid();
    QStringList writes;
    // The text each save said it grew from.
    QStringList bases;
    QList<double> writeTimes;
    Outcome answer = Outcome::saved;
};

} // namespace

TEST_F(NoteDraftTest, SavesOnceHalfASecondAfterTheLastKey) {
    auto draft = make();
    const double start = clock.monotonic();
    for (const char* text : {"a", "ab", "abc"}) {
        draft->edit(QString::fromLatin1(text));
        scheduler.advance(0.2);
    }
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_TRUE(draft->isDirty());
    scheduler.advance(0.29);
    EXPECT_TRUE(writes.isEmpty());
    scheduler.advance(0.02);
    EXPECT_EQ(writes, QStringList{"abc"});
    EXPECT_NEAR(writeTimes.first() - start, 0.4 + 0.5, 1e-9);
    EXPECT_FALSE(draft->isDirty());
    scheduler.advance(5);
    EXPECT_EQ(writes.size(), 1);
}

TEST_F(NoteDraftTest, TheSameTextChangesNothing) {
    auto draft = make(QStringLiteral("kept"));
    QSignalSpy dirty(draft.get(), &NoteDraft::isDirtyChanged);
    draft->edit(QStringLiteral("kept"));
    EXPECT_FALSE(draft->isDirty());
    EXPECT_FALSE(draft->isPending());
    EXPECT_EQ(dirty.count(), 0);

    draft->edit(QStringLiteral("kept!"));
    scheduler.advance(0.3);
    draft->edit(QStringLiteral("kept!")); // the view reporting an unchanged string
    scheduler.advance(0.21);
    EXPECT_EQ(writes, QStringList{"kept!"}) << "the scheduled save stayed scheduled";
}

TEST_F(NoteDraftTest, BlankTextNeverAutosavesButAFlushWritesIt) {
    const QString blanks[] = {QString(), QStringLiteral("  \n\t ")};
    for (const QString& blank : blanks) {
        writes.clear();
        auto draft = make(QStringLiteral("old"));
        draft->edit(QStringLiteral("old and more"));
        draft->edit(blank);
        EXPECT_TRUE(draft->isDirty());
        EXPECT_FALSE(draft->isPending()) << "the earlier save is cancelled too";
        scheduler.advance(10);
        EXPECT_TRUE(writes.isEmpty());
        answer = Outcome::unchanged; // a new note the store never kept
        draft->flush();
        EXPECT_EQ(writes, QStringList{blank});
        EXPECT_FALSE(draft->isDirty());
        answer = Outcome::saved;
    }
    // A draft that was never edited writes nothing.
    auto untouched = make();
    untouched->flush();
    EXPECT_EQ(writes.size(), 1);
}

TEST_F(NoteDraftTest, DiscardDropsThePendingSave) {
    auto draft = make();
    draft->edit(QStringLiteral("gone"));
    draft->discard();
    EXPECT_FALSE(draft->isDirty());
    EXPECT_EQ(draft->text(), "gone");
    scheduler.advance(5);
    draft->flush();
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(NoteDraftTest, AReleasedDraftSavesNothing) {
    auto draft = make();
    draft->edit(QStringLiteral("late"));
    draft.reset();
    scheduler.advance(5);
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(NoteDraftTest, SaveFailedHoldsUntilASaveSucceeds) {
    auto draft = make();
    QSignalSpy failed(draft.get(), &NoteDraft::saveFailedChanged);
    answer = Outcome::failed;
    draft->edit(QStringLiteral("one"));
    scheduler.advance(0.5);
    EXPECT_TRUE(draft->saveFailed());
    EXPECT_TRUE(draft->isDirty());
    EXPECT_FALSE(draft->isPending()) << "no retry by itself";
    scheduler.advance(10);
    EXPECT_EQ(writes.size(), 1);

    // Discarding leaves the flag; a flush of a clean draft writes nothing, flag or not.
    draft->discard();
    draft->flush();
    EXPECT_TRUE(draft->saveFailed());
    EXPECT_EQ(writes.size(), 1);

    draft->edit(QStringLiteral("one more"));
    scheduler.advance(0.5);
    EXPECT_TRUE(draft->saveFailed()) << "still failing";
    answer = Outcome::saved;
    draft->flush();
    EXPECT_FALSE(draft->saveFailed());
    EXPECT_FALSE(draft->isDirty());
    EXPECT_EQ(writes, (QStringList{"one", "one more", "one more"}));
    EXPECT_EQ(failed.count(), 2);
}

// Each save names the stored text its edit grew from: the text the draft was made with, then the
// one it last saved (the store keeps it in its list even when the disk refused it) or took in. A
// text offered while the draft holds unsaved typing is not taken in and is not the base: the
// store must see that typing as made from the older text.
TEST_F(NoteDraftTest, EachSaveNamesTheStoredTextItsEditGrewFrom) {
    auto draft = make(QStringLiteral("a"));
    draft->edit(QStringLiteral("ab"));
    EXPECT_FALSE(draft->takeIn(QStringLiteral("a, from elsewhere")));
    scheduler.advance(0.5);

    answer = Outcome::failed;
    draft->edit(QStringLiteral("abc"));
    scheduler.advance(0.5);
    answer = Outcome::saved;
    draft->flush();

    EXPECT_TRUE(draft->takeIn(QStringLiteral("taken in")));
    draft->edit(QStringLiteral("taken in!"));
    draft->flush();
    EXPECT_EQ(writes, (QStringList{"ab", "abc", "abc", "taken in!"}));
    EXPECT_EQ(bases, (QStringList{"a", "ab", "abc", "taken in"}));
}
