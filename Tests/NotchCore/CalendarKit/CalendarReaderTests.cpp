/*
 * Tests for CalendarReader and MeetingLink. Each CalendarReader test builds a throwaway vdir store
 * with VdirFixture (calendar folders holding .ics items), reads it at a chosen "now" in a
 * LocalCalendar, and checks the events that come back: titles, start and end, order, ids, colour
 * and the count of skipped files. The helpers in the anonymous namespace do the shared work: read
 * wraps CalendarReader::read and flags a failed read, titles lists the titles in the order
 * returned, and zoneNamed builds a VTIMEZONE block under any TZID. The MeetingLink tests check
 * which URLs count as conference links and which of the event's own URL, location and notes wins.
 */
#include "Moscow.h"
#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/CalendarKit/MeetingLink.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::moscow;
using test::VdirFixture;

namespace {

// Used both as the reading zone in the daylight-saving tests and to build the expected instants
// for Berlin wall times.
const LocalCalendar berlin(QStringLiteral("Europe/Berlin"));
// Berlin's rules as an embedded VTIMEZONE: +0100 in winter and +0200 in summer, switching on the
// last Sunday of March and of October. The second line holds the "%1" that zoneNamed fills in.
const QStringList berlinZone{QStringLiteral("BEGIN:VTIMEZONE"),
                             QStringLiteral("TZID:%1"),
                             QStringLiteral("BEGIN:DAYLIGHT"),
                             QStringLiteral("TZOFFSETFROM:+0100"),
                             QStringLiteral("TZOFFSETTO:+0200"),
                             QStringLiteral("DTSTART:19700329T020000"),
                             QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
                             QStringLiteral("END:DAYLIGHT"),
                             QStringLiteral("BEGIN:STANDARD"),
                             QStringLiteral("TZOFFSETFROM:+0200"),
                             QStringLiteral("TZOFFSETTO:+0100"),
                             QStringLiteral("DTSTART:19701025T030000"),
                             QStringLiteral("RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"),
                             QStringLiteral("END:STANDARD"),
                             QStringLiteral("END:VTIMEZONE")};

// Returns a copy with the TZID set to id. Only index 1 is filled, so the template must keep its
// TZID line second.
QStringList zoneNamed(const QString& id) {
    QStringList lines = berlinZone;
    lines[1] = lines[1].arg(id);
    return lines;
}

// EXPECT_TRUE marks the test failed when the read returns no value but does not stop it. The empty
// list it then returns lets the caller's own size checks report the rest. moscow is the default
// reading zone.
QList<NotchEvent> read(const VdirFixture& store, Date now, const LocalCalendar& calendar = moscow) {
    CalendarReader reader;
    const auto result = reader.read(store.root(), now, calendar);
    EXPECT_TRUE(result.has_value());
    return result ? result->events : QList<NotchEvent>();
}

// Keeps the reader's order, so comparing these lists also checks how events are sorted.
QStringList titles(const QList<NotchEvent>& events) {
    QStringList out;
    for (const NotchEvent& event : events) {
        out << event.title;
    }
    return out;
}

} // namespace

TEST(CalendarReader, WindowFollowsCalendarDaysAcrossDaylightSaving) {
    // Spring: the two days hold 47 hours; autumn: 49. Each event lies half an hour past the
    // other length, so a window of fixed hours would get one of them wrong.
    const struct {
        // Both nows are noon on the Saturday before a change. In spring, 30 March 00:00 CET to 1
        // April 00:00 CEST is 47 hours: "inside" starts 46.5 hours in, "outside" 47.5. A fixed
        // 48-hour window would take both. In autumn the span is 49 hours: "inside" starts 48.5
        // hours in, which a 48-hour window would drop.
        const char* name;
        Date now;
        const char* inside;
        const char* outside;
    } cases[] = {
        {"47 hours", *berlin.date(2024, 3, 30, 12), "20240331T233000", "20240401T003000"},
        {"49 hours", *berlin.date(2024, 10, 26, 12), "20241027T233000", "20241028T003000"},
    };
    for (const auto& c : cases) {
        // Tags any failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        // A fresh store per case, so the spring files cannot show up in the autumn read.
        VdirFixture store;
        store.calendar(QStringLiteral("home"));
        // Ten minutes long, so this event also ends before the window's last midnight.
        store.item(QStringLiteral("home/in.ics"),
                   VdirFixture::event(QStringLiteral("in"),
                                      {QStringLiteral("SUMMARY:inside"),
                                       QStringLiteral("DTSTART;TZID=Europe/Berlin:") +
                                           QString::fromLatin1(c.inside),
                                       QStringLiteral("DURATION:PT10M")}));
        store.item(QStringLiteral("home/out.ics"),
                   VdirFixture::event(QStringLiteral("out"),
                                      {QStringLiteral("SUMMARY:outside"),
                                       QStringLiteral("DTSTART;TZID=Europe/Berlin:") +
                                           QString::fromLatin1(c.outside),
                                       QStringLiteral("DURATION:PT10M")}));
        // Read in Berlin's zone, so "today" and "tomorrow" are Berlin days.
        EXPECT_EQ(titles(read(store, c.now, berlin)), QStringList{QStringLiteral("inside")});
    }
}

TEST(CalendarReader, WeeklyMeetingKeepsItsWallTimeAfterDaylightSaving) {
    // The series began in winter; the Monday after the change is still at 09:00 local time,
    // whichever way the zone is named.
    const Date now = *berlin.date(2024, 4, 1, 6);
    // 09:00 CEST is 07:00 UTC. The first occurrence, 4 March 09:00 CET, was 08:00 UTC. Repeating
    // the first instant every 7×24 hours would give 10:00 local instead.
    const Date expected = *berlin.date(2024, 4, 1, 9);
    const struct {
        const char* name;
        QString zoneId;
        // Empty in the three named cases. No VTIMEZONE is written, so the TZID alone must lead to
        // Berlin's rules: as an IANA name, a Windows name, or an IANA name behind a path prefix.
        // "Office Time" is no known name, so that case depends on the embedded block.
        QStringList zone;
    } cases[] = {
        {"own VTIMEZONE", QStringLiteral("Office Time"), zoneNamed(QStringLiteral("Office Time"))},
        {"IANA name", QStringLiteral("Europe/Berlin"), {}},
        {"Windows name", QStringLiteral("W. Europe Standard Time"), {}},
        {"prefixed IANA name", QStringLiteral("/example.org/2024/Europe/Berlin"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VdirFixture store;
        store.calendar(QStringLiteral("work"));
        // The zone block, if any, comes first in the item, followed by the lines
        // VdirFixture::event produces.
        QStringList lines = c.zone;
        lines +=
            VdirFixture::event(QStringLiteral("weekly"),
                               {QStringLiteral("SUMMARY:Standup"),
                                QStringLiteral("DTSTART;TZID=%1:20240304T090000").arg(c.zoneId),
                                QStringLiteral("DTEND;TZID=%1:20240304T093000").arg(c.zoneId),
                                QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=MO")});
        store.item(QStringLiteral("work/weekly.ics"), lines);
        // Read in Moscow's zone: the event's own zone decides its wall time.
        const auto events = read(store, now, moscow);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].start, expected);
        // DTEND is 09:30, so the thirty-minute length carries over to the moved occurrence as 1800
        // added to the Date.
        EXPECT_EQ(events[0].end, expected + 1800);
        // The id is the item's path below the store root, not the UID "weekly".
        EXPECT_EQ(events[0].id, QStringLiteral("work/weekly.ics"));
    }
}

TEST(CalendarReader, RepeatsHonourExceptionsOverridesAndCancellations) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    // 08:00 in Moscow (UTC+3), so 06:00Z is 09:00 local, and the window runs today and tomorrow.
    const Date now = *moscow.date(2024, 5, 14, 8); // a Tuesday
    // Daily at 10:00: today's occurrence is excluded, tomorrow's moved to 15:00.
    QStringList daily =
        VdirFixture::event(QStringLiteral("daily"),
                           {QStringLiteral("SUMMARY:daily"),
                            QStringLiteral("DTSTART;TZID=Europe/Moscow:20240501T100000"),
                            QStringLiteral("DURATION:PT1H"), QStringLiteral("RRULE:FREQ=DAILY"),
                            QStringLiteral("EXDATE;TZID=Europe/Moscow:20240514T100000")});
    // A second VEVENT with the same UID and a RECURRENCE-ID replaces just the 15 May occurrence.
    // It sits in the same file as the master.
    daily += VdirFixture::event(QStringLiteral("daily"),
                                {QStringLiteral("SUMMARY:daily moved"),
                                 QStringLiteral("RECURRENCE-ID;TZID=Europe/Moscow:20240515T100000"),
                                 QStringLiteral("DTSTART;TZID=Europe/Moscow:20240515T150000"),
                                 QStringLiteral("DURATION:PT1H")});
    store.item(QStringLiteral("c/daily.ics"), daily);
    // Weekly on Tuesday and Wednesday: the Wednesday occurrence is cancelled.
    QStringList weekly = VdirFixture::event(
        QStringLiteral("weekly"),
        {QStringLiteral("SUMMARY:weekly"), QStringLiteral("DTSTART:20240507T060000Z"),
         QStringLiteral("DURATION:PT1H"), QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=TU,WE")});
    // A cancelled override removes that one Wednesday occurrence. The Tuesday one, 06:00Z on the
    // 14th, stays.
    weekly += VdirFixture::event(
        QStringLiteral("weekly"),
        {QStringLiteral("SUMMARY:weekly"), QStringLiteral("STATUS:CANCELLED"),
         QStringLiteral("RECURRENCE-ID:20240515T060000Z"),
         QStringLiteral("DTSTART:20240515T060000Z"), QStringLiteral("DURATION:PT1H")});
    store.item(QStringLiteral("c/weekly.ics"), weekly);
    // A whole series cancelled, and one ended by UNTIL before today.
    store.item(
        QStringLiteral("c/gone.ics"),
        VdirFixture::event(QStringLiteral("gone"),
                           {QStringLiteral("SUMMARY:gone"), QStringLiteral("STATUS:CANCELLED"),
                            QStringLiteral("DTSTART:20240501T060000Z"),
                            QStringLiteral("RRULE:FREQ=DAILY")}));
    store.item(QStringLiteral("c/ended.ics"),
               VdirFixture::event(QStringLiteral("ended"),
                                  {QStringLiteral("SUMMARY:ended"),
                                   QStringLiteral("DTSTART:20240501T060000Z"),
                                   QStringLiteral("RRULE:FREQ=DAILY;UNTIL=20240513T060000Z")}));
    // Extra dates of a series.
    store.item(
        QStringLiteral("c/rdate.ics"),
        VdirFixture::event(QStringLiteral("rdate"), {QStringLiteral("SUMMARY:rdate"),
                                                     QStringLiteral("DTSTART:20240101T120000Z"),
                                                     QStringLiteral("RDATE:20240515T120000Z")}));

    // Expected hours after Moscow midnight today. "weekly" is at 9 (06:00Z). "daily" is excluded
    // today and moved to 15:00 tomorrow, giving 24 + 15 = 39. "rdate" at 12:00Z tomorrow is 15:00
    // local, also 39. Its DTSTART in January lies outside the window. "gone" is cancelled as a
    // whole, and "ended" stops on 13 May.
    const auto events = read(store, now);
    QStringList got;
    for (const NotchEvent& event : events) {
        // Integer division by 3600 turns the distance from today's local midnight into whole
        // hours.
        got << event.title + u'@' + QString::number((event.start - *moscow.startOfDay(now)) / 3600);
    }
    EXPECT_EQ(got, (QStringList{QStringLiteral("weekly@9"), QStringLiteral("daily moved@39"),
                                QStringLiteral("rdate@39")}));
}

TEST(CalendarReader, SortsAllDayFirstThenByStartKeepingFileOrder) {
    VdirFixture store;
    // The third argument is the calendar's colour. It reappears as each event's colour, checked at
    // the end.
    store.calendar(QStringLiteral("c"), QStringLiteral("Home"), QStringLiteral("#ff0000"));
    // Only today (14 May) and tomorrow count. So "yesterday all day" (13 May) drops out, while
    // tomorrow's all-day item and the untitled 23:00 one stay.
    const Date now = *moscow.date(2024, 5, 14, 7);
    store.item(QStringLiteral("c/a.ics"),
               VdirFixture::event(QStringLiteral("a"),
                                  {QStringLiteral("SUMMARY:same A"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T120000")}));
    store.item(QStringLiteral("c/b.ics"),
               VdirFixture::event(QStringLiteral("b"),
                                  {QStringLiteral("SUMMARY:early"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T080000"),
                                   QStringLiteral("DTEND;TZID=Europe/Moscow:20240514T090000")}));
    store.item(
        QStringLiteral("c/c.ics"),
        VdirFixture::event(QStringLiteral("c"), {QStringLiteral("SUMMARY:tomorrow all day"),
                                                 QStringLiteral("DTSTART;VALUE=DATE:20240515")}));
    store.item(QStringLiteral("c/d.ics"),
               VdirFixture::event(QStringLiteral("d"),
                                  {QStringLiteral("SUMMARY:same B"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T120000")}));
    store.item(
        QStringLiteral("c/e.ics"),
        VdirFixture::event(QStringLiteral("e"), {QStringLiteral("SUMMARY:yesterday all day"),
                                                 QStringLiteral("DTSTART;VALUE=DATE:20240513")}));
    store.item(QStringLiteral("c/f.ics"),
               VdirFixture::event(QStringLiteral("f"),
                                  {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240515T230000")}));

    // The all-day event comes first even though it is tomorrow. Timed events follow by start. The
    // two 12:00 events keep the order of their files, a.ics before d.ics. The item with no SUMMARY
    // gets the placeholder title.
    const auto events = read(store, now);
    EXPECT_EQ(titles(events),
              (QStringList{QStringLiteral("tomorrow all day"), QStringLiteral("early"),
                           QStringLiteral("same A"), QStringLiteral("same B"),
                           QStringLiteral("Без названия")}));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events[0].isAllDay);
    // An all-day event spans local midnight to the next local midnight in the reading zone.
    EXPECT_EQ(events[0].start, *moscow.date(2024, 5, 15));
    EXPECT_EQ(events[0].end, *moscow.date(2024, 5, 16));
    // #ff0000 becomes components scaled to 0..1: red 1, green 0, blue 0.
    EXPECT_EQ(events[0].color, (NotchColor{1, 0, 0}));
}

TEST(CalendarReader, SkipsWhatCannotBeShownAndKeepsTheRest) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    // The one plain event, a start at 10:00Z today, that must survive next to the broken items.
    const QStringList good =
        VdirFixture::event(QStringLiteral("ok"), {QStringLiteral("SUMMARY:ok"),
                                                  QStringLiteral("DTSTART:20240514T100000Z")});
    store.item(QStringLiteral("c/ok.ics"), good);
    // No start: it would seem to happen "now" for ever.
    store.item(QStringLiteral("c/nostart.ics"),
               VdirFixture::event(QStringLiteral("n"), {QStringLiteral("SUMMARY:no start")}));
    // A count so large that expanding it would take minutes.
    store.item(QStringLiteral("c/endless.ics"),
               VdirFixture::event(QStringLiteral("x"),
                                  {QStringLiteral("SUMMARY:endless"),
                                   QStringLiteral("DTSTART:20200101T000000Z"),
                                   QStringLiteral("RRULE:FREQ=SECONDLY;COUNT=2000000000")}));
    // Larger than an item may be.
    QStringList huge = good;
    // Index 3 is replaced as the SUMMARY line of what VdirFixture::event returns, so the huge item
    // differs from "ok" only by title and description.
    huge[3] = QStringLiteral("SUMMARY:huge");
    // 1100 × 1024 = 1,126,400 ASCII characters of description, the same number of bytes in the
    // file.
    huge.insert(4, QStringLiteral("DESCRIPTION:") + QString(1100 * 1024, u'x'));
    store.item(QStringLiteral("c/huge.ics"), huge);
    // Not iCalendar at all.
    VdirFixture::write(store.root() + QStringLiteral("/c/junk.ics"),
                       QByteArray("\x00\xff garbage BEGIN:VEVENT", 24));
    // A title far longer than a title may be.
    store.item(
        QStringLiteral("c/long.ics"),
        VdirFixture::event(QStringLiteral("l"), {QStringLiteral("SUMMARY:") + QString(5000, u'a'),
                                                 QStringLiteral("DTSTART:20240514T110000Z")}));

    // A reader of its own rather than the read helper, because this test also needs the skipped
    // count.
    CalendarReader reader;
    const auto result = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(result);
    // Only "ok" and the long title remain. The startless, endless, oversized and non-iCalendar
    // items are all left out, and the read as a whole still succeeds.
    ASSERT_EQ(result->events.size(), 2);
    EXPECT_EQ(result->events[0].title, QStringLiteral("ok"));
    // An over-long title is cut to VdirFolder::maxTextLength, not dropped.
    EXPECT_EQ(result->events[1].title.size(), VdirFolder::maxTextLength);
    // At least two: these two must be counted, and whether the startless item or the junk file
    // adds to the count is left open here.
    EXPECT_GE(result->skipped, 2); // the endless series and the oversized file
}

// Every broken file counts once, however it is broken, on every read; to-dos beside the events
// are not broken.
TEST(CalendarReader, CountsEachBrokenFile) {
    // Three broken files (cut short, no VCALENDAR around the event, plain text) plus one good
    // event and one to-do.
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    store.item(
        QStringLiteral("c/ok.ics"),
        VdirFixture::event(QStringLiteral("ok"), {QStringLiteral("SUMMARY:ok"),
                                                  QStringLiteral("DTSTART:20240514T100000Z")}));
    // A to-do yields no event but is not counted as skipped.
    store.item(QStringLiteral("c/todo.ics"),
               VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:a to-do")}));
    // Cut short in the middle of the event.
    VdirFixture::write(store.root() + QStringLiteral("/c/cut.ics"),
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:cut\r\nDTST");
    // An event with no calendar around it.
    VdirFixture::write(store.root() + QStringLiteral("/c/bare.ics"),
                       "BEGIN:VEVENT\r\nUID:bare\r\nDTSTART:20240514T100000Z\r\nEND:VEVENT\r\n");
    // Not iCalendar at all.
    VdirFixture::write(store.root() + QStringLiteral("/c/text.ics"), "just some notes\n");

    CalendarReader reader;
    // The same reader twice. A file found broken on the first pass must be counted again on the
    // second, not silently left out.
    for (int pass = 0; pass < 2; ++pass) {
        const auto result = reader.read(store.root(), now, moscow);
        ASSERT_TRUE(result);
        EXPECT_EQ(titles(result->events), QStringList{QStringLiteral("ok")}) << pass;
        // Exactly three: the to-do does not add to the count.
        EXPECT_EQ(result->skipped, 3) << pass;
    }
}

TEST(CalendarReader, RereadSeesChangedFilesAndForgetsRemovedOnes) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    // item returns the file's full path, used below to delete it.
    const QString path = store.item(
        QStringLiteral("c/a.ics"),
        VdirFixture::event(QStringLiteral("a"), {QStringLiteral("SUMMARY:first"),
                                                 QStringLiteral("DTSTART:20240514T100000Z")}));
    // One reader for every read below, so changes must be seen despite anything kept from earlier
    // reads.
    CalendarReader reader;
    EXPECT_EQ(titles(reader.read(store.root(), now, moscow)->events),
              QStringList{QStringLiteral("first")});
    // Same path, new contents. The next read must show the new title, not a kept copy of the old
    // one.
    store.item(
        QStringLiteral("c/a.ics"),
        VdirFixture::event(QStringLiteral("a"), {QStringLiteral("SUMMARY:second title"),
                                                 QStringLiteral("DTSTART:20240514T100000Z")}));
    EXPECT_EQ(titles(reader.read(store.root(), now, moscow)->events),
              QStringList{QStringLiteral("second title")});
    QFile::remove(path);
    // After removal the event must go, not linger from the earlier read.
    EXPECT_TRUE(reader.read(store.root(), now, moscow)->events.isEmpty());
    // A missing root makes read return no value at all. A store with no events gives a value with
    // an empty list.
    EXPECT_FALSE(reader.read(store.root() + QStringLiteral("/missing"), now, moscow));
}

TEST(MeetingLink, OnlyWebLinksOfMeetingHostsCount) {
    // Hosts match in any case and as a suffix of a longer host, and a meeting URL inside another
    // link's query also counts. FaceTime counts only on its /join path. Only http and https links
    // count, so app schemes, javascript:, file: and ftp: are refused even with a meeting host in
    // them.
    const struct {
        const char* url;
        bool meeting;
    } cases[] = {
        {"https://zoom.us/j/123", true},
        {"http://example.zoom.us/j/1", true},           // inside a longer host
        {"https://MEET.GOOGLE.COM/abc-defg-hij", true}, // upper case
        {"https://www.example.com/url?q=https://teams.microsoft.com/l/1", true}, // redirect
        {"https://facetime.apple.com/join#v=1", true},
        {"https://facetime.apple.com/other", false},
        {"https://example.com/meeting", false},
        {"zoommtg://zoom.us/join?confno=1", false},
        {"javascript:alert('zoom.us')", false},
        {"file:///tmp/meet.google.com", false},
        {"ftp://zoom.us/j/1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Each literal is ASCII, so Latin-1 decoding gives the same text.
        EXPECT_EQ(MeetingLink::isConference(QUrl(QString::fromLatin1(c.url))), c.meeting);
    }
}

TEST(MeetingLink, FindsTheFirstMeetingLinkInTextAndPrefersOwnThenLocationThenNotes) {
    // The example.com link comes first in the text but is not a meeting. The zoom link must come
    // back without the ")" and "." around it, and the later Google Meet link is never reached.
    EXPECT_EQ(MeetingLink::firstConferenceURL(
                  QStringLiteral("Agenda: https://example.com/doc, join (https://zoom.us/j/1). Or "
                                 "https://meet.google.com/x")),
              QUrl(QStringLiteral("https://zoom.us/j/1")));
    // An app-scheme link is not a web link, so the text yields nothing.
    EXPECT_FALSE(MeetingLink::firstConferenceURL(QStringLiteral("zoommtg://zoom.us/j/1 only")));
    // An empty text gives no URL.
    EXPECT_FALSE(MeetingLink::firstConferenceURL(QString()));
    // Only the first 64 KiB of a text are searched.
    EXPECT_FALSE(MeetingLink::firstConferenceURL(QString(MeetingLink::searchLimit, u' ') +
                                                 QStringLiteral("https://zoom.us/j/1")));

    // The event's own URL is not a meeting link, so the location is searched next and wins over
    // the notes.
    EXPECT_EQ(MeetingLink::conferenceURL(QStringLiteral("https://example.com/page"),
                                         QStringLiteral("Room https://meet.google.com/loc"),
                                         QStringLiteral("https://zoom.us/j/notes")),
              QUrl(QStringLiteral("https://meet.google.com/loc")));
    // An own URL that is a meeting link wins over the location.
    EXPECT_EQ(MeetingLink::conferenceURL(QStringLiteral("https://zoom.us/j/own"),
                                         QStringLiteral("https://meet.google.com/loc"),
                                         std::nullopt),
              QUrl(QStringLiteral("https://zoom.us/j/own")));
    // A location without a link falls through to the notes.
    EXPECT_EQ(MeetingLink::conferenceURL(std::nullopt, QStringLiteral("Office"),
                                         QStringLiteral("Call: https://zoom.us/j/notes")),
              QUrl(QStringLiteral("https://zoom.us/j/notes")));
    // With nothing given there is no URL.
    EXPECT_FALSE(MeetingLink::conferenceURL(std::nullopt, std::nullopt, std::nullopt));
}

TEST(CalendarReader, AnEventWithoutEndHasNone) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    // One store for all cases. Each case overwrites c/e.ics, so every read sees exactly one event.
    const Date now = *moscow.date(2024, 5, 14, 7);
    // An event with neither DTEND nor DURATION has no end. An end before the start is raised to
    // the start. An all-day event without an end lasts one day. An occurrence of a series without
    // an end gets none either.
    const struct {
        const char* name;
        QStringList lines;
        std::optional<Date> start;
        std::optional<Date> end;
    } cases[] = {
        {"no end",
         {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000")},
         moscow.date(2024, 5, 14, 10),
         std::nullopt},
        {"an end",
         {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000"),
          QStringLiteral("DTEND;TZID=Europe/Moscow:20240514T110000")},
         moscow.date(2024, 5, 14, 10),
         moscow.date(2024, 5, 14, 11)},
        {"a length",
         {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000"),
          QStringLiteral("DURATION:PT15M")},
         moscow.date(2024, 5, 14, 10),
         moscow.date(2024, 5, 14, 10, 15)},
        {"an end before the start",
         {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000"),
          QStringLiteral("DTEND;TZID=Europe/Moscow:20240514T090000")},
         moscow.date(2024, 5, 14, 10),
         moscow.date(2024, 5, 14, 10)},
        {"all day without end",
         {QStringLiteral("DTSTART;VALUE=DATE:20240514")},
         moscow.date(2024, 5, 14),
         moscow.date(2024, 5, 15)},
        {"repeating without end",
         {QStringLiteral("DTSTART;TZID=Europe/Moscow:20240501T100000"),
          QStringLiteral("RRULE:FREQ=WEEKLY;BYDAY=TU")},
         moscow.date(2024, 5, 14, 10),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the same file so the previous case's event is gone.
        store.item(QStringLiteral("c/e.ics"), VdirFixture::event(QStringLiteral("e"), c.lines));
        const auto events = read(store, now);
        ASSERT_EQ(events.size(), 1);
        // Both sides are optionals, so a missing end must come back as no value, not as the start.
        EXPECT_EQ(events[0].start, c.start);
        EXPECT_EQ(events[0].end, c.end);
    }
}

// A title is shown as its author wrote it: blanks kept, escapes undone, an empty one empty;
// only an event without any SUMMARY gets the placeholder.
TEST(CalendarReader, TitlesAreReadAsWritten) {
    // A shared store again. Each case rewrites c/e.ics.
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    // In the folded case the continuation's first blank is removed by unfolding and the second
    // stays, giving "Plan ning". With parameters, the value starts after the first colon outside
    // quotes, so the quoted "x:y" is skipped and the leading blank is kept.
    const struct {
        const char* name;
        QStringList lines;
        QString title;
    } cases[] = {
        {"blanks around", {QStringLiteral("SUMMARY:  Lunch  ")}, QStringLiteral("  Lunch  ")},
        {"empty", {QStringLiteral("SUMMARY:")}, QString()},
        {"escapes",
         {QStringLiteral("SUMMARY:a\\, b\\; c\\\\d\\nnext\\Nline")},
         QStringLiteral("a, b; c\\d\nnext\nline")},
        {"folded",
         {QStringLiteral("SUMMARY:Plan"), QStringLiteral("  ning")},
         QStringLiteral("Plan ning")},
        {"parameters",
         {QStringLiteral("SUMMARY;LANGUAGE=ru;X-A=\"x:y\": Встреча")},
         QStringLiteral(" Встреча")},
        {"lower case name", {QStringLiteral("summary:tiny ")}, QStringLiteral("tiny ")},
        {"absent", {}, QStringLiteral("Без названия")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines = c.lines;
        // Every case gets the same start today, so its one event is always in the window.
        lines << QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000");
        // A nested alarm's summary is not the event's.
        lines << QStringLiteral("BEGIN:VALARM") << QStringLiteral("ACTION:DISPLAY")
              << QStringLiteral("SUMMARY:alarm") << QStringLiteral("TRIGGER:-PT5M")
              << QStringLiteral("END:VALARM");
        store.item(QStringLiteral("c/e.ics"), VdirFixture::event(QStringLiteral("e"), lines));
        const auto events = read(store, now);
        ASSERT_EQ(events.size(), 1);
        // An empty SUMMARY yields an empty title, not the placeholder that only the "absent" case
        // expects.
        EXPECT_EQ(events[0].title, c.title);
    }
}
