#pragma once

// Shared by the calendar and planner page tests: dates on one Tuesday in Moscow, records, and
// pictures of the pages in both themes.
#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/LocalCalendar.h"

#include "../Design/ViewTesting.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::test {

// 2024-03-12 (a Tuesday) at the given time in Moscow; `days` moves to another day.
inline Date at(int hour, int minute = 0, int days = 0) {
    return LocalCalendar::current().date(2024, 3, 12 + days, hour, minute).value();
}

inline NotchEvent event(const QString& id, const QString& title, Date start,
                        std::optional<Date> end, NotchColor color = NotchColor::markBlue,
                        bool allDay = false, std::optional<QUrl> link = std::nullopt) {
    NotchEvent out;
    out.id = id;
    out.title = title;
    out.start = start;
    out.end = end;
    out.isAllDay = allDay;
    out.color = color;
    out.conferenceURL = link;
    return out;
}

inline NotchTask task(const QString& id, const QString& title, std::optional<Date> due = {},
                      bool hasTime = false, int priority = 0,
                      NotchColor color = NotchColor::markAmber, const QString& list = {}) {
    NotchTask out;
    out.id = id;
    out.title = title;
    out.due = due;
    out.hasTime = hasTime;
    out.priority = priority;
    out.color = color;
    out.listTitle = list;
    return out;
}

// Saves `widget` as <name>-dark.png and <name>-light.png.
inline void snapshotBoth(QWidget& widget, const QString& name) {
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        QCoreApplication::processEvents();
        const QImage image = render(widget, dark ? QColor(18, 18, 20) : QColor(246, 246, 248));
        EXPECT_TRUE(saveSnapshot(
            image, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))));
    }
    Appearance::shared().setTheme(NotchTheme::black);
    Appearance::shared().setSystemIsDark(true);
}

// Puts the date texts back to the tests' Russian locale when the test ends.
struct LocaleReset {
    ~LocaleReset() { Format::configure(QStringLiteral("ru_RU"), QStringLiteral("Europe/Moscow")); }
};

} // namespace quillmere::test
