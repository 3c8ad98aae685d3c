/*
 * Checks FocusBlockStore, which keeps focus blocks as one compact JSON array stored as bytes under
 * FocusBlockStore::key(). load reads only that form and skips entries FocusBlock::fromJson
 * rejects. save sorts by start, keeps the latest 64, and leaves the stored value alone when a
 * block cannot be written as JSON. pruned drops blocks that ended before today. A
 * SettingsDefaultsStore round trip checks that the data survives a file.
 */
#include "NotchCore/PlannerKit/FocusBlockStore.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

FocusBlock block(const char* id, Date start, double duration = 3600) {
    return FocusBlock(QString::fromLatin1(id), QStringLiteral("Focus"), start, duration);
}

QByteArray json(const char* text) {
    return QByteArray(text);
}

} // namespace

// Only a QByteArray holding a JSON array gives blocks. The same text as a QString, an empty array,
// invalid JSON or an object all load as an empty list.
TEST(FocusBlockStore, LoadReadsOnlyAJsonArrayStoredAsData) {
    const QByteArray one = R"([{"id":"a","title":"T","start":100,"duration":600}])";
    const struct {
        QVariant stored;
        qsizetype count;
        const char* why;
    } cases[] = {
        {QVariant(), 0, "nothing stored"},
        {QVariant(QString::fromUtf8(one)), 0, "a string, not data"},
        {QVariant(json("[]")), 0, "an empty array"},
        {QVariant(json("not json")), 0, "not JSON"},
        {QVariant(json(R"({"id":"a"})")), 0, "not an array"},
        {QVariant(one), 1, "one block"},
    };
    for (const auto& c : cases) {
        MemoryDefaultsStore defaults;
        // An invalid QVariant marks the row where nothing is stored at all.
        if (c.stored.isValid()) {
            defaults.setValue(FocusBlockStore::key(), c.stored);
        }
        EXPECT_EQ(FocusBlockStore::load(defaults).size(), c.count) << c.why;
    }
}

// One damaged entry used to make the whole list read as empty, so that the next save replaced
// every stored block with the new one alone.
TEST(FocusBlockStore, ADamagedEntryDoesNotCostTheOthers) {
    MemoryDefaultsStore defaults;
    defaults.setValue(FocusBlockStore::key(), json(R"([
        {"id":"a","title":"A","start":100,"duration":30},
        {"id":"b","start":200,"duration":600},
        {"id":"c","title":"C","start":"soon","duration":600},
        {"id":"d","title":"D","start":300,"duration":600,"extra":true}
    ])"));
    // Entry b has no title and c has a text start, so both are skipped. d's extra member is
    // ignored, and a's 30 s is raised to the 60 s floor.
    const QList<FocusBlock> loaded = FocusBlockStore::load(defaults);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0], FocusBlock(QStringLiteral("a"), QStringLiteral("A"), 100, 60));
    EXPECT_EQ(loaded[1].id, QStringLiteral("d"));

    // Saving the two survivors plus e stores three, so a damaged entry costs only itself.
    QList<FocusBlock> next = loaded;
    next.append(block("e", 400));
    FocusBlockStore::save(next, defaults);
    EXPECT_EQ(FocusBlockStore::load(defaults).size(), 3);
}

TEST(FocusBlockStore, SaveSortsStablyAndKeepsTheLatest64) {
    MemoryDefaultsStore defaults;
    QList<FocusBlock> blocks;
    // Seventy blocks go in newest first, with starts from 69000 down to 0. Save sorts them and
    // keeps the last 64, which are 6000 through 69000.
    for (int i = 69; i >= 0; --i) {
        blocks.append(block(QByteArray::number(i).constData(), 1000.0 * i));
    }
    FocusBlockStore::save(blocks, defaults);
    const QList<FocusBlock> stored = FocusBlockStore::load(defaults);
    ASSERT_EQ(stored.size(), 64);
    EXPECT_EQ(stored.first().start, 6000);
    EXPECT_EQ(stored.last().start, 69000);
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(),
                               [](auto& a, auto& b) { return a.start < b.start; }));

    // Equal starts keep their input order: second before third at 500, both after first at 100.
    FocusBlockStore::save({block("second", 500), block("first", 100), block("third", 500)},
                          defaults);
    const QList<FocusBlock> tied = FocusBlockStore::load(defaults);
    ASSERT_EQ(tied.size(), 3);
    EXPECT_EQ(tied[1].id, QStringLiteral("second"));
    EXPECT_EQ(tied[2].id, QStringLiteral("third"));
}

TEST(FocusBlockStore, SavesCompactJsonDataAndAnEmptyListAsAnEmptyArray) {
    MemoryDefaultsStore defaults;
    // The fractional start 100.25 must come back as the same JSON number, in text with no
    // newlines.
    FocusBlockStore::save({block("a", 100.25, 600)}, defaults);
    const QVariant raw = defaults.value(FocusBlockStore::key());
    ASSERT_EQ(raw.typeId(), QMetaType::QByteArray);
    const QJsonArray array = QJsonDocument::fromJson(raw.toByteArray()).array();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(array[0].toObject().value("start").toDouble(), 100.25);
    EXPECT_FALSE(raw.toByteArray().contains('\n'));

    FocusBlockStore::save({}, defaults);
    EXPECT_EQ(defaults.value(FocusBlockStore::key()).toByteArray(), QByteArray("[]"));
}

TEST(FocusBlockStore, ABlockJsonCannotCarryLeavesTheStoredValueAlone) {
    MemoryDefaultsStore defaults;
    FocusBlockStore::save({block("a", 100)}, defaults);
    const QVariant before = defaults.value(FocusBlockStore::key());
    // A NaN or infinite start cannot be written as a JSON number. Both saves leave the earlier
    // value as it was, not a partial list.
    FocusBlockStore::save({block("a", 100), block("b", std::nan(""))}, defaults);
    FocusBlockStore::save({block("c", INFINITY)}, defaults);
    EXPECT_EQ(defaults.value(FocusBlockStore::key()), before);
}

TEST(FocusBlockStore, RoundTripsThroughTheSettingsFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<FocusBlock> blocks = {block("late", june(10, 15), 1800),
                                      block("early", june(10, 9, 7, 30) + 0.125, 61)};
    {
        SettingsDefaultsStore defaults(folder.filePath("settings.ini"));
        FocusBlockStore::save(blocks, defaults);
        defaults.sync();
    }
    SettingsDefaultsStore reopened(folder.filePath("settings.ini"));
    EXPECT_EQ(FocusBlockStore::load(reopened), (QList<FocusBlock>{blocks[1], blocks[0]}));
}

TEST(FocusBlockStore, PruneDropsBlocksOverBeforeToday) {
    const QList<FocusBlock> blocks = {
        block("over-at-midnight", june(9, 23), 3600),
        block("runs-past-midnight", june(9, 23, 30), 3600),
        block("tomorrow", june(11, 9), 3600),
        block("earlier-today", june(10, 1), 600),
        block("last-week", june(3, 9), 3600),
    };
    // A block is kept if its end falls after 00:00 of now's day. The 23:00 hour ends exactly at
    // midnight and goes; the 23:30 hour runs to 00:30 and stays. Input order is kept.
    const QList<FocusBlock> kept = FocusBlockStore::pruned(blocks, june(10, 10), moscow());
    QStringList ids;
    for (const FocusBlock& b : kept) {
        ids << b.id;
    }
    EXPECT_EQ(ids, QStringList({"runs-past-midnight", "tomorrow", "earlier-today"}));
}
