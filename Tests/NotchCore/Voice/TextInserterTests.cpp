/*
 * Tests for turning dictated text into an insertion: the inserter cleans the text, picks a plan,
 * then writes it straight into a field or puts it on the pasteboard and presses a paste keystroke.
 * A delayed restore, driven by a fake scheduler on a manual clock, brings back the earlier
 * clipboard. The InserterTest fixture hands a FakePasteboard to the inserter and records each
 * callback the inserter makes. PasteboardSnapshot tests cover how earlier clipboard items are
 * fitted under a byte limit, taken and written back.
 */
#include "FakePasteboard.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "QtPrinters.h"

#include "NotchCore/Voice/PasteboardSnapshot.h"
#include "NotchCore/Voice/TextInserter.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Method = TextInserter::Method;
using Plan = TextInserter::Plan;

// Every TEST_F gets a fresh inserter whose clipboard already holds the starting text, so restoring
// can be checked against it.
class InserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakePasteboard>();
        // The raw pointer is taken before the move hands ownership to the inserter, and stays
        // usable only while the inserter lives.
        board = fake.get();
        // The callbacks answer the `trusted` flag, stand in for the paste keystroke, and stand in
        // for a direct field write, in that order. The keystroke reads the board at press time, so
        // pastedText shows exactly what the press would paste.
        inserter =
            std::make_unique<TextInserter>(std::move(fake), scheduler, TextInserter::restoreDelay,
                                           TextInserter::Actions{[this] { return trusted; },
                                                                 [this] {
                                                                     ++presses;
                                                                     pastedText = board->text();
                                                                     return pressWorks;
                                                                 },
                                                                 [this](const QString& text) {
                                                                     directWrites.append(text);
                                                                     return fieldTakes;
                                                                 }});
        // Counted so tests can tell the inserter's put and its restore apart from writes a test
        // makes itself.
        inserter->onOwnWrite = [this] { ++ownWrites; };
        board->copyText(QStringLiteral("прежнее"));
    }

    std::optional<QString> clipboardText() const { return board->text(); }

    ManualClock clock;
    FakeScheduler scheduler{clock};
    FakePasteboard* board = nullptr;
    std::unique_ptr<TextInserter> inserter;
    // By default a clipboard insert can paste and a direct write is refused.
    bool trusted = true, pressWorks = true, fieldTakes = false;
    int presses = 0, ownWrites = 0;
    std::optional<QString> pastedText;
    QStringList directWrites;
};

} // namespace

// A table of expected clean-ups: CR LF and lone CR become LF, edges are trimmed while inner tabs
// stay, and format, control and private-use characters are dropped.
TEST(TextInserterRules, Sanitized) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"\tпервое\tвторое ", "первое\tвторое"},
        {QString::fromUtf8("\u200B"), ""},
        {QString::fromUtf8("a\u200Bb\u0007c\uE000d"), "abcd"},
        // A letter with a combining mark and a flag stay whole.
        {QString::fromUtf8("e\u0301 🇷🇺"), QString::fromUtf8("e\u0301 🇷🇺")},
        // So does a joined emoji after Thai text: its joiner is no character of its own to drop.
        {QString::fromUtf8("ก👩‍👧"), QString::fromUtf8("ก👩‍👧")},
        {"  \n ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextInserter::sanitized(c.in), c.out) << c.in.toStdString();
    }
    // 60,000 letters are cut to the 50,000-character cap.
    const QString longText = QString(60000, QLatin1Char('x'));
    EXPECT_EQ(TextInserter::sanitized(longText).size(), 50000);
    // Cut by characters before the trim: 49,999 letters and a blank leave 49,999.
    EXPECT_EQ(TextInserter::sanitized(QString(49999, 'y') + "  zzz").size(), 49999);
}

// A surrogate without its partner is no character and goes; a pair (an emoji) stays whole.
TEST(TextInserterRules, LoneSurrogatesGoAndPairsStay) {
    // The first high and the first low surrogate code units, each used here without a partner.
    const QChar high(0xD800), low(0xDC00);
    const QString emoji = QString::fromUtf8("😀");
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"a high one between letters", "a" + QString(high) + "b", "ab"},
        {"a low one between letters", "a" + QString(low) + "b", "ab"},
        {"a high one alone", QString(high), ""},
        {"a low one alone", QString(low), ""},
        {"a low one before a high one", QString(low) + high, ""},
        {"a high one at the end", "ab" + QString(high), "ab"},
        {"a low one at the start", QString(low) + "ab", "ab"},
        {"a high one before a combining mark", "e" + QString(high) + QChar(0x0301),
         QString::fromUtf8("e\u0301")},
        {"a pair", "a" + emoji + "b", "a" + emoji + "b"},
        {"a pair after a high one", "a" + QString(high) + emoji, "a" + emoji},
        {"a pair before a low one", emoji + low + "b", emoji + "b"},
        {"two pairs", emoji + emoji, emoji + emoji},
    };
    for (const auto& c : cases) {
        // With the clipboard method and the `trusted` flag on, any text left after cleaning plans
        // a paste; none plans nothing.
        EXPECT_EQ(TextInserter::sanitized(c.in), c.out) << c.name;
        // Nothing but lone surrogates is nothing recognised.
        EXPECT_EQ(TextInserter::plan(c.in, Method::clipboard, true),
                  c.out.isEmpty() ? std::nullopt : std::optional(Plan::paste))
            << c.name;
    }
}

// Text with nothing left after cleaning has no plan under either method. With the `trusted` flag
// off, both methods only leave the text on the clipboard. With it on, accessibility writes
// directly and clipboard pastes.
TEST(TextInserterRules, Plans) {
    const struct {
        QString text;
        Method method;
        bool trusted;
        std::optional<Plan> plan;
    } cases[] = {
        {"", Method::clipboard, true, std::nullopt},
        {QString::fromUtf8("\u200B"), Method::accessibility, true, std::nullopt},
        {"x", Method::clipboard, false, Plan::clipboardOnly},
        {"x", Method::accessibility, false, Plan::clipboardOnly},
        {"x", Method::accessibility, true, Plan::direct},
        {"x", Method::clipboard, true, Plan::paste},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextInserter::plan(c.text, c.method, c.trusted), c.plan);
    }
    // Raw names match exactly, so a capitalised spelling does not parse.
    EXPECT_EQ(fromRawValue<InsertionMethod>(QStringLiteral("accessibility")),
              InsertionMethod::accessibility);
    EXPECT_EQ(fromRawValue<InsertionMethod>(QStringLiteral("Clipboard")), std::nullopt);
}

TEST_F(InserterTest, PasteThenRestore) {
    // No error is returned, and the keystroke saw the trimmed text on the clipboard.
    EXPECT_EQ(inserter->insert(QStringLiteral(" текст "), Method::clipboard), std::nullopt);
    EXPECT_EQ(pastedText, "текст");
    EXPECT_EQ(presses, 1);
    // The put writes the text together with a transient type holding empty data and a
    // password-hint type holding "secret".
    const auto& written = board->itemWrites.last().first();
    EXPECT_EQ(written.value(TextInserter::transientType), QByteArray());
    EXPECT_TRUE(written.contains(TextInserter::transientType));
    EXPECT_EQ(written.value(TextInserter::passwordHintType), "secret");
    EXPECT_EQ(ownWrites, 1);
    EXPECT_TRUE(inserter->isRestoring());
    // The restore has not run at 0.34 seconds and has run by 0.35, so the restore delay lies
    // between them. The restore counts as a second own write.
    scheduler.advance(0.34);
    EXPECT_EQ(clipboardText(), "текст");
    scheduler.advance(0.01);
    EXPECT_EQ(clipboardText(), "прежнее");
    EXPECT_EQ(ownWrites, 2);
    EXPECT_FALSE(inserter->isRestoring());
}

// Each row calls SetUp again, so it starts from a new inserter and a board holding the starting
// text.
TEST_F(InserterTest, FailureTable) {
    const struct {
        const char* name;
        QString text;
        bool trusted;
        bool refuses;
        bool pressWorks;
        std::optional<VoiceError> error;
        std::optional<QString> clipboardAfter; // right after the call
        bool restorePending;
    } cases[] = {
        {"nothing left", QString::fromUtf8("\u200B"), true, false, true, VoiceError::notRecognized,
         "прежнее", false},
        {"untrusted, put", "текст", false, false, true, VoiceError::insertionBlocked, "текст",
         false},
        {"untrusted, refused", "текст", false, true, true, VoiceError::insertionFailed, "прежнее",
         false},
        {"no keystroke", "текст", true, false, false, VoiceError::insertionBlocked, "текст", false},
    };
    for (const auto& c : cases) {
        SetUp();
        trusted = c.trusted;
        pressWorks = c.pressWorks;
        board->refuses = c.refuses;
        const int before = board->itemWrites.size();
        EXPECT_EQ(inserter->insert(c.text, Method::clipboard), c.error) << c.name;
        board->refuses = false;
        EXPECT_EQ(clipboardText(), c.clipboardAfter) << c.name;
        EXPECT_EQ(inserter->isRestoring(), c.restorePending) << c.name;
        // Every row except the empty one must have reached the board with at least one write.
        if (!c.error || *c.error != VoiceError::notRecognized) {
            EXPECT_GT(board->itemWrites.size(), before) << c.name;
        }
    }
}

// A refused put during a paste must not leave the user's clipboard empty.
TEST_F(InserterTest, RefusedPutClearingTheClipboardBringsItBack) {
    // The fake empties the clipboard when it refuses a put, which is the state the inserter must
    // repair.
    board->refuses = true;
    board->clearsOnRefusal = true;
    // Only the put is refused; the restore after it is let through.
    int writes = 0;
    // This replaces the fixture's counter, so ownWrites is not counted here. Refusal is lifted
    // after the first own write.
    inserter->onOwnWrite = [&] {
        if (++writes == 1) {
            board->refuses = false;
        }
    };
    EXPECT_EQ(inserter->insert(QStringLiteral("текст"), Method::clipboard),
              VoiceError::insertionFailed);
    // The earlier text is back at once, and nothing is left for the scheduler.
    EXPECT_EQ(clipboardText(), "прежнее");
    EXPECT_FALSE(inserter->isRestoring());
}

TEST_F(InserterTest, NewerCopyIsKept) {
    inserter->insert(QStringLiteral("текст"), Method::clipboard);
    // A copy made after the put changes the clipboard before the restore runs.
    board->copyText(QStringLiteral("новая копия"));
    scheduler.advance(1);
    EXPECT_EQ(clipboardText(), "новая копия");
    // The count stays at the put's one write, so the restore wrote nothing over the newer copy.
    EXPECT_EQ(ownWrites, 1);
}

TEST_F(InserterTest, SecondDictationRestoresTheFirstSnapshotFirst) {
    inserter->insert(QStringLiteral("первый"), Method::clipboard);
    // The second insert comes 0.1 seconds in, while the first restore is still pending.
    scheduler.advance(0.1);
    inserter->insert(QStringLiteral("второй"), Method::clipboard);
    EXPECT_EQ(pastedText, "второй");
    // At 0.45 seconds both delays have passed. The starting text, not the first dictated text,
    // ends on the clipboard, so the second insert did not snapshot the first put.
    scheduler.advance(0.35);
    EXPECT_EQ(clipboardText(), "прежнее");
}

TEST_F(InserterTest, DirectWriteAndItsFallback) {
    // The field takes the text, so there is no keystroke and the clipboard is left alone.
    fieldTakes = true;
    EXPECT_EQ(inserter->insert(QStringLiteral("прямо"), Method::accessibility), std::nullopt);
    EXPECT_EQ(directWrites, QStringList{"прямо"});
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(clipboardText(), "прежнее");

    // Once the field refuses, the same call falls back to the paste path and still returns no
    // error.
    fieldTakes = false;
    EXPECT_EQ(inserter->insert(QStringLiteral("вставка"), Method::accessibility), std::nullopt);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(pastedText, "вставка");
}

TEST_F(InserterTest, TruncatedSnapshotStillPastes) {
    // One item whose PNG data alone is a byte over the limit, so the item cannot be kept whole.
    board->copy({{QStringLiteral("image/png"), QByteArray(PasteboardSnapshot::maxBytes + 1, 'p')},
                 {QStringLiteral("text/plain"), QByteArray("мал")}},
                QStringLiteral("мал"));
    // The paste still happens; the error only reports that the earlier clipboard could not be
    // saved.
    EXPECT_EQ(inserter->insert(QStringLiteral("текст"), Method::clipboard),
              VoiceError::clipboardTruncated);
    EXPECT_EQ(pastedText, "текст");
    scheduler.advance(0.35);
    // The item did not fit whole, so no part of it comes back: the dictated text stays.
    EXPECT_EQ(clipboardText(), "текст");
    EXPECT_FALSE(board->formats().contains(QStringLiteral("image/png")));
}

TEST_F(InserterTest, CopyIsAnOrdinaryCopy) {
    // Text that cleans down to nothing returns false and leaves the clipboard as it was.
    EXPECT_FALSE(inserter->copy(QStringLiteral(" \n")));
    EXPECT_EQ(clipboardText(), "прежнее");
    EXPECT_TRUE(inserter->copy(QStringLiteral(" фраза ")));
    EXPECT_EQ(clipboardText(), "фраза");
    // A plain copy adds no transient marker and makes no own write, so nothing will restore over
    // it.
    EXPECT_FALSE(board->formats().contains(TextInserter::transientType));
    EXPECT_EQ(ownWrites, 0);
    // A refused write makes copy return false.
    board->refuses = true;
    EXPECT_FALSE(inserter->copy(QStringLiteral("ещё")));
}

TEST_F(InserterTest, ReleasedInserterRestoresNothing) {
    inserter->insert(QStringLiteral("текст"), Method::clipboard);
    // The insert leaves exactly one pending job, the restore.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    inserter.reset();
    // Destroying the inserter cancels its job, so advancing the clock afterwards runs nothing
    // against the freed inserter or its board.
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(1);
}

TEST(PasteboardSnapshot, Fit) {
    const qsizetype MiB = 1024 * 1024;
    const auto item = [](qsizetype size) {
        return PasteboardItem{{QStringLiteral("public.data"), QByteArray(size, 'x')}};
    };
    {
        // Items are taken in order while they fit: 10 MiB fits, 10 + 8 = 18 MiB is over 16 so that
        // item is skipped, and 10 + 4 = 14 MiB fits. The skipped item makes the result incomplete.
        const auto fitted =
            PasteboardSnapshot::fit({item(10 * MiB), item(8 * MiB), item(4 * MiB)}, 16 * MiB);
        ASSERT_EQ(fitted.kept.size(), 2);
        EXPECT_EQ(PasteboardSnapshot::bytes(fitted.kept[0]), 10 * MiB);
        EXPECT_EQ(PasteboardSnapshot::bytes(fitted.kept[1]), 4 * MiB);
        EXPECT_FALSE(fitted.isComplete);
    }
    {
        // Exactly the remaining bytes fit; an item of only empty data goes without a mark.
        const auto fitted = PasteboardSnapshot::fit(
            {item(6), PasteboardItem{{QStringLiteral("a"), QByteArray()}}, item(4)}, 10);
        // 6 + 4 = 10 bytes meets the limit exactly, and the item with only empty data is not kept.
        EXPECT_EQ(fitted.kept.size(), 2);
        EXPECT_TRUE(fitted.isComplete);
    }
    // totalBytes adds the data sizes of all items; types collects their type names.
    EXPECT_EQ(PasteboardSnapshot::totalBytes({item(3), item(4)}), 7);
    EXPECT_EQ(PasteboardSnapshot::types({item(3)}), QSet<QString>{"public.data"});
}

// A copy on the fake board forms one item holding every type. That item is kept only when the
// sizes of all its types together fit.
TEST(PasteboardSnapshot, AnItemIsKeptWholeOrNotAtAll) {
    const qsizetype MiB = 1024 * 1024;
    const QString png = QStringLiteral("image/png"), tiff = QStringLiteral("image/tiff"),
                  text = QStringLiteral("text/plain");
    const struct {
        const char* what;
        QHash<QString, QByteArray> copied;
        QStringList kept;
        bool complete;
    } cases[] = {
        {"two images passing the limit together",
         {{png, QByteArray(10 * MiB, 'p')}, {tiff, QByteArray(8 * MiB, 't')}},
         {},
         false},
        {"one type alone over the limit", {{png, QByteArray(16 * MiB + 1, 'p')}}, {}, false},
        {"exactly the limit",
         {{png, QByteArray(10 * MiB, 'p')}, {text, QByteArray(6 * MiB, 'x')}},
         {png, text},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakePasteboard board;
        board.copy(c.copied);
        const PasteboardSnapshot taken = PasteboardSnapshot::take(board, 16 * MiB);
        EXPECT_EQ(taken.isComplete, c.complete);
        // With nothing kept, restore returns false without writing to the board.
        if (c.kept.isEmpty()) {
            EXPECT_TRUE(taken.isEmpty());
            EXPECT_FALSE(taken.restore(board));
            EXPECT_TRUE(board.itemWrites.isEmpty());
            continue;
        }
        ASSERT_EQ(taken.items.size(), 1);
        EXPECT_EQ(taken.items.first().keys(), c.kept);
        // 10 + 6 MiB equals the 16 MiB limit, so the last case keeps both types.
        EXPECT_EQ(PasteboardSnapshot::totalBytes(taken.items), 16 * MiB);
    }
}

TEST(PasteboardSnapshot, TakeAndRestore) {
    FakePasteboard board;
    // An empty board gives an empty snapshot that still counts as complete.
    const PasteboardSnapshot empty = PasteboardSnapshot::take(board, PasteboardSnapshot::maxBytes);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.isComplete);
    EXPECT_FALSE(empty.restore(board));
    EXPECT_TRUE(board.itemWrites.isEmpty());

    board.copy({{QStringLiteral("text/plain"), "b"}, {QStringLiteral("image/png"), "a"}});
    const PasteboardSnapshot taken = PasteboardSnapshot::take(board, PasteboardSnapshot::maxBytes);
    // The snapshot records the board's change count when it was taken.
    EXPECT_EQ(taken.changeCount, board.changeCount());
    board.copyText(QStringLiteral("другое"));
    // Restoring works even after another copy; the check for a newer copy belongs to the inserter,
    // not to restore.
    EXPECT_TRUE(taken.restore(board));
    // Types go back in ascending name order.
    EXPECT_EQ(board.itemWrites.last().first().keys(),
              (QStringList{QStringLiteral("image/png"), QStringLiteral("text/plain")}));

    PasteboardSnapshot other = taken;
    EXPECT_EQ(other, taken);
    // Snapshots compare equal only with the same change count as well as the same items.
    other.changeCount += 1;
    EXPECT_NE(other, taken);

    board.refuses = true;
    // A refused write makes restore return false.
    EXPECT_FALSE(taken.restore(board));
}
