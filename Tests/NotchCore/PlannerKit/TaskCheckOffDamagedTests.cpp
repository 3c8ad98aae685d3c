// A check-off of a damaged item file that holds several to-dos without a UID (junk lines, a
// BEGIN without a name, null bytes) touches the one to-do the list shows, or refuses the file
// and leaves it as it was.
#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "PlannerFixtures.h"
#include "VdirFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

// An item another program damaged: to-dos without a UID among junk lines, BEGIN and END lines
// without a name, and raw null bytes.
const char damagedUidlessToDos[] =
    "BEGIN:VCALENDAR\r\nV|CSID|\nP||||\nBEGIN\n"
    "COMPIN\nCOMPLE|||||0//EN\nBEGIN:VTODO\nEND:VTODO\n"
    "END:\nBEGIN:VTODO\nEND:VTODO\nENF:VCALE\0\0\0\0\0\0\0\0\0\0\r\n"
    "B\xff\nEGIN\nCOMPLETE\r\nSTAMP:O\r\nUID:\n"
    "\n\n\0\0\0\0\0\0\0\0\0\r\nMPLETE\r\nST\0\0\0\0\r\n"
    "BEGIN\nCOMPLETE\r\nSTAMP:O\r\nUI\0\0\0\0\0\0\xff\r\n"
    "BEGIN\nCOMPLETE\r\nSTAMP:O\r\nUID:\n\n\n\n"
    "\n\n\n\n\nSTAMP:O\rD:\n\n\n\n\n\n\n\n\nSTAMP:O\r\n"
    "UID:\nLAST-M\0\0\0\0\0\r\nBEGIN\nCOMPIN\n"
    "COMPLETE\r\nSTAMP:O\r\nUID:\n\n\n\n\n\n\n"
    "\n\nSTAMP:O\rD:\n\n\n\n\n\n\n\n\nSTAMP:O\r\n"
    "UID:\nLAST-M\0\0\0\0\0\r\nBEGIN\nCOMPLETE\r\n"
    "STAMP:O\r\nUID:\n\n\n\n\n\n\n\n\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2"
    "\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2\xc2"
    ":VT./0/";

// Builds the damaged text with all its embedded null bytes. The length is passed explicitly, so
// the QByteArray does not stop at the first null. Taking one off sizeof leaves out only the
// literal's closing terminator.
QByteArray damagedBytes() {
    return QByteArray(damagedUidlessToDos, sizeof(damagedUidlessToDos) - 1);
}

// How many lines the two lists begin with alike.
qsizetype firstDifference(const QList<QByteArray>& a, const QList<QByteArray>& b) {
    // Counts from the front while both lists still have entries and they match. Called on reversed
    // lists, it gives the length of the shared tail instead. For {a, b, c} against {a, x, c} it
    // returns 1.
    qsizetype at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return at;
}

} // namespace

// Each case is written into a fresh store and checked off once. A refused case must leave the file
// as it was, byte for byte. The one written case must tick the first to-do the parser yields and
// touch no line outside it.
TEST(TaskCheckOffDamaged, TouchesTheShownToDoOrRefusesTheFile) {
    // Two well-formed to-dos without a UID. Most cases below are copies of this text with one kind
    // of damage replaced in.
    const QByteArray two = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//app//EN\r\n"
                           "BEGIN:VTODO\r\nSUMMARY:First\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"
                           "BEGIN:VTODO\r\nSUMMARY:Second\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO\r\n"
                           "END:VCALENDAR\r\n";
    const struct {
        const char* name;
        QByteArray text;
        bool written; // else refused
    } cases[] = {
        {"the damaged file", damagedBytes(), false},
        {"its head alone, without the null bytes",
         damagedBytes().left(damagedBytes().indexOf("ENF:")) + "END:VCALENDAR\r\n", false},
        {"a null byte inside the first to-do",
         QByteArray(two).replace("SUMMARY:First", QByteArray("SUMMARY:Fi\0rst", 15)), false},
        {"a null byte past the calendar's end", two + QByteArray("\0X-JUNK:1\r\n", 12), false},
        {"a nameless block around the first to-do",
         QByteArray(two)
             .replace("BEGIN:VTODO\r\nSUMMARY:First", "BEGIN\r\nBEGIN:VTODO\r\nSUMMARY:First")
             .replace("END:VTODO\r\nBEGIN:VTODO\r\nSUMMARY:Second",
                      "END:VTODO\r\nEND:\r\nBEGIN:VTODO\r\nSUMMARY:Second"),
         false},
        {"a nameless block inside the first to-do",
         QByteArray(two).replace("SUMMARY:First\r\n",
                                 "SUMMARY:First\r\nBEGIN\r\nX-A:1\r\nEND:\r\n"),
         false},
        {"an end that closes another component",
         QByteArray(two).replace("SUMMARY:Second\r\nSTATUS:NEEDS-ACTION\r\nEND:VTODO",
                                 "SUMMARY:Second\r\nSTATUS:NEEDS-ACTION\r\nEND:VEVENT"),
         false},
        {"two whole to-dos", two, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no file from an earlier case is left in the list.
        VdirFixture store;
        store.calendar(QStringLiteral("list"));
        const QString path = store.root() + QStringLiteral("/list/damaged.ics");
        VdirFixture::write(path, c.text);
        // Confirms that the fixture stores null bytes and odd bytes unchanged. Without this, the
        // later comparison with c.text could not show that nothing was written.
        ASSERT_EQ(VdirFixture::read(path), c.text);

        const auto outcome =
            TaskCheckOff::apply(store.root(), QStringLiteral("list/damaged.ics"), true, 0);
        const QByteArray after = VdirFixture::read(path);
        // Both the outcome and the bytes are checked, because a refusal that still wrote would
        // pass a check of the outcome alone.
        if (!c.written) {
            EXPECT_EQ(outcome, TaskCheckOff::Outcome::refused);
            EXPECT_EQ(after, c.text);
            continue;
        }
        ASSERT_EQ(outcome, TaskCheckOff::Outcome::written);
        // Written: the to-do the parser reads first is the one ticked, and only its own lines
        // changed.
        const ICalDocument before(c.text);
        const ICalDocument done(after);
        ASSERT_TRUE(before.isValid() && done.isValid());
        const auto todos = before.components(ICAL_VTODO_COMPONENT);
        const auto ticked = done.components(ICAL_VTODO_COMPONENT);
        // The check-off neither adds nor drops a to-do.
        ASSERT_EQ(todos.size(), ticked.size());
        ASSERT_FALSE(ticked.empty());
        EXPECT_TRUE(TaskFile::isCompleted(ticked.front()));
        // From index 1 on, every to-do must serialise exactly as before.
        // icalcomponent_as_ical_string_r hands back a newly allocated string each time, hence the
        // two frees.
        for (size_t i = 1; i < ticked.size(); ++i) {
            char* was = icalcomponent_as_ical_string_r(todos[i]);
            char* now = icalcomponent_as_ical_string_r(ticked[i]);
            EXPECT_STREQ(was, now) << "to-do " << i << " changed";
            std::free(was);
            std::free(now);
        }
        // Splitting on the newline leaves the carriage return at the end of each CRLF line, which
        // is why the searches below include it. The final newline also leaves an empty last entry.
        const QList<QByteArray> oldLines = c.text.split('\n');
        const QList<QByteArray> newLines = after.split('\n');
        const qsizetype head = firstDifference(oldLines, newLines);
        QList<QByteArray> oldTail(oldLines.crbegin(), oldLines.crend());
        QList<QByteArray> newTail(newLines.crbegin(), newLines.crend());
        // head is the number of equal leading lines and tail the number of equal trailing ones.
        // The changed old lines are therefore the indexes from head up to size minus tail.
        const qsizetype tail = firstDifference(oldTail, newTail);
        // What changed lies inside the first to-do's lines.
        const qsizetype todoBegin = oldLines.indexOf("BEGIN:VTODO\r");
        const qsizetype todoEnd = oldLines.indexOf("END:VTODO\r");
        // For two, there are 13 entries. BEGIN:VTODO is at index 3 and the first END:VTODO at
        // index 6. So head must be at least 4, and size minus tail at most 7.
        EXPECT_GT(head, todoBegin);
        EXPECT_LE(oldLines.size() - tail, todoEnd + 1);
    }
}
