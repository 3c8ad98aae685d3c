// The join of two versions of a list that grew from one base, record by record.
#include "NotchCore/Support/MergeById.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

using namespace quillmere;

namespace {

struct Record {
    int id = 0;
    QString text;
    friend bool operator==(const Record&, const Record&) = default;
};

int idOf(const Record& record) {
    return record.id;
}

QString shown(const QList<Record>& list) {
    QStringList out;
    for (const Record& record : list) {
        out << QStringLiteral("%1:%2").arg(record.id).arg(record.text);
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

// A list that repeats an id counts by its first record of that id, on every side: the later ones
// neither keep a deleted record alive nor stand for the record the other side kept.
TEST(MergeById, TheFirstRecordOfAnIdStandsForItOnEverySide) {
    const Record a1{1, "a"};
    const Record a2{1, "a, again"};
    const Record b{2, "b"};
    const Record c{3, "c"};
    const struct {
        const char* why;
        QList<Record> base, ours, theirs;
        QString joined;
    } cases[] = {
        {"deleted there, the repeat unchanged here", {a1, a2, b}, {c, a1, a2, b}, {b}, "3:c 2:b"},
        {"deleted here, the repeat unchanged there", {a1, a2, b}, {b}, {a1, a2, b}, "2:b"},
        {"their repeat is not their version", {a1, b}, {a1, b}, {a1, a2, b}, "1:a 2:b"},
        {"our repeat is dropped", {b}, {a1, a2, b}, {b}, "1:a 2:b"},
        {"a change to the first is still a change", {a1, a2}, {Record{1, "new"}, a2}, {}, "1:new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shown(mergedById(c.base, c.ours, c.theirs, idOf)), c.joined);
    }
}

// Only a record both sides changed, each to something else, is offered for a copy of theirs; the
// copy follows ours.
TEST(MergeById, OffersTheirVersionOfARecordBothChanged) {
    const Record a{1, "a"};
    const Record b{2, "b"};
    QList<QString> offered;
    const auto copy = [&](const Record& ours, const Record& theirs,
                          const Record* base) -> std::optional<Record> {
        offered << ours.text + QLatin1Char('|') + theirs.text + QLatin1Char('|') +
                       (base ? base->text : QStringLiteral("none"));
        return Record{theirs.id + 100, QStringLiteral("copy of ") + theirs.text};
    };
    const struct {
        const char* why;
        QList<Record> ours, theirs;
        QString joined;
        QList<QString> offered;
    } cases[] = {
        {"both changed",
         {Record{1, "ours"}, b},
         {Record{1, "theirs"}, b},
         "1:ours 101:copy of theirs 2:b",
         {"ours|theirs|a"}},
        {"new on both sides",
         {a, b, Record{3, "ours"}},
         {a, b, Record{3, "theirs"}},
         "1:a 2:b 3:ours 103:copy of theirs",
         {"ours|theirs|none"}},
        {"both changed alike", {Record{1, "same"}, b}, {Record{1, "same"}, b}, "1:same 2:b", {}},
        {"only we changed", {Record{1, "ours"}, b}, {a, b}, "1:ours 2:b", {}},
        {"only they changed", {a, b}, {Record{1, "theirs"}, b}, "1:theirs 2:b", {}},
        {"changed here, deleted there", {Record{1, "ours"}, b}, {b}, "1:ours 2:b", {}},
        {"deleted here, changed there", {b}, {Record{1, "theirs"}, b}, "2:b 1:theirs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        offered.clear();
        EXPECT_EQ(shown(mergedById({a, b}, c.ours, c.theirs, idOf, copy)), c.joined);
        EXPECT_EQ(offered, c.offered);
    }
}
