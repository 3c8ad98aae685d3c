// The real program's calendar page with more of today's events than it shows: scrolled to its
// end by the wheel, the list rests with its last row of cards whole and the row at its top
// whole too, never one cut at either edge.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "Pump.h"
#include "VdirFixture.h"
#include "WalkFixture.h"
#include "WalkWorld.h"
#include "XDesktop.h"

#include <QDate>
#include <QImage>
#include <QTime>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int calendarEndTimeout = 20000;
// A point on the cards' list, in the open panel.
const QPoint calendarEndListPoint(330, 130);
// The strip of the left column's cards where their calendar's colour bar runs.
constexpr int calendarEndBarLeft = 138;
constexpr int calendarEndBarRight = 150;

// The colour bars of the left column's cards in view, top to bottom, as (top, height): runs of
// pixel rows with blue in the strip. A card cut at an edge has a shorter bar.
std::vector<std::pair<int, int>> calendarEndBars(const QImage& panel) {
    std::vector<std::pair<int, int>> bars;
    int last = -100;
    for (int y = 0; y < panel.height(); ++y) {
        bool blue = false;
        for (int x = calendarEndBarLeft; x < calendarEndBarRight && x < panel.width(); ++x) {
            const QRgb pixel = panel.pixel(x, y);
            blue = blue || (qBlue(pixel) > 120 && qBlue(pixel) - qRed(pixel) > 60);
        }
        if (!blue) {
            continue;
        }
        if (y - last > 1) {
            bars.emplace_back(y, 0);
        }
        bars.back().second = y - bars.back().first + 1;
        last = y;
    }
    return bars;
}

std::string calendarEndText(const std::vector<std::pair<int, int>>& bars) {
    std::string text;
    for (const auto& [top, height] : bars) {
        text += std::to_string(top) + "+" + std::to_string(height) + " ";
    }
    return text;
}

class CalendarListEndAppX11 : public WalkFixture {
protected:
    // Early in the day, so that all the events below are still to come.
    CalendarListEndAppX11() { world.pinClock(QTime(7, 0)); }

    // Today's events, one an hour from 08:00, in the walk's work calendar.
    bool addEvents(int count) {
        const QString day = world.now().date().toString(QStringLiteral("yyyyMMdd"));
        for (int i = 0; i < count; ++i) {
            const QString uid = QStringLiteral("walk-end-%1").arg(i);
            const QStringList lines =
                VdirFixture::event(uid, {QStringLiteral("DTSTART;TZID=Europe/Moscow:%1T%2")
                                                 .arg(day)
                                                 .arg(8 + i, 2, 10, QChar(u'0')) +
                                             "0000",
                                         QStringLiteral("DTEND;TZID=Europe/Moscow:%1T%2")
                                                 .arg(day)
                                                 .arg(8 + i, 2, 10, QChar(u'0')) +
                                             "3000",
                                         QStringLiteral("SUMMARY:Событие %1").arg(i)});
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//vdir//EN\r\n";
            for (const QString& line : lines) {
                text += line.toUtf8() + "\r\n";
            }
            text += "END:VCALENDAR\r\n";
            const QString path = world.calendarFolder() + QStringLiteral("/work/") + uid + ".ics";
            VdirFixture::write(path, text);
            if (VdirFixture::read(path) != text) {
                return false;
            }
        }
        return true;
    }

    // The panel once two looks a moment apart are the same.
    QImage settledPanel() { return stillNotchImage(400, calendarEndTimeout); }
};

} // namespace

TEST_F(CalendarListEndAppX11, TheLastRestShowsWholeRows) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(addEvents(12));
    ASSERT_NO_FATAL_FAILURE(turnToPage(NotchPage::calendar, "calendar", calendarEndTimeout));
    const auto drawn = notchOnScreen();
    ASSERT_TRUE(drawn.has_value());
    desktop.moveTo(drawn->topLeft() + calendarEndListPoint);
    const QImage first = settledPanel();
    keepPicture(first, QStringLiteral("walk-calendar-end-first"));
    const auto whole = calendarEndBars(first);
    ASSERT_GE(whole.size(), 3u) << "the list does not fill the page: " << calendarEndText(whole);

    // Down notch by notch until the list moves no more.
    QImage last = first;
    int moves = 0;
    for (int notch = 1; notch <= 12; ++notch) {
        desktop.click(5);
        const QImage now = settledPanel();
        if (now == last) {
            break;
        }
        ++moves;
        last = now;
    }
    keepPicture(last, QStringLiteral("walk-calendar-end-last"));
    ASSERT_GE(moves, 1) << "the wheel does not move the list";
    // At its end, as at its top, the rows lie whole where the first ones lay.
    EXPECT_EQ(calendarEndText(calendarEndBars(last)), calendarEndText(whole));
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}
