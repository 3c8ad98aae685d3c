/*
 * Tests CalendarPage against a ModelHarness model whose clock starts at 11:00 with calendar access
 * granted. Each test fills or changes the model's events, tick, access or left-out count and reads
 * the page's texts, dots, cards and pill straight after. Several checks follow a model change with
 * no event processing, so the page must update at once. The page is laid out and shown before any
 * geometry is read, and snapshotBoth records images of the chosen states.
 */
#include "NotchCore/CalendarKit/DateColumn.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Pages/CalendarPage.h"

#include "ModelHarness.h"
#include "PlannerTesting.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The six colours are distinct, so a dot or card can be matched to the event that gave it.
// Tomorrow's four events in fillWeek take entries 0 to 3.
const NotchColor palette[] = {NotchColor::markBlue,        NotchColor::markViolet,
                              NotchColor::markAmber,       NotchColor::markGreen,
                              NotchColor{0.98, 0.3, 0.36}, NotchColor{0.4, 0.8, 0.9}};

class CalendarPageTest : public testing::Test {
protected:
    CalendarPageTest() {
        // The tick is set before any page exists, so the page's first idea of today comes from
        // 11:00.
        harness.model.setTick(at(11, 0));
        harness.model.setCalendarAccess(CalendarAccess::granted);
        opened.clear();
        // URLs are recorded instead of opened, so tests can check which links the page hands to
        // the model.
        harness.model.openURLHandler = [this](const QUrl& url) { opened << url; };
    }

    // Showing the page and processing events lets the layout settle before tests read card
    // geometry.
    std::unique_ptr<CalendarPage> makePage() {
        auto page = std::make_unique<CalendarPage>(harness.model);
        page->resize(470, 190);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // Six events today (one with a link, one ongoing, one all-day) and four tomorrow.
    void fillWeek() {
        // Arguments to event are read here as id, title, start, end (std::nullopt for none),
        // colour, an all-day flag and an optional link. A third argument of 1 to at() places the
        // time on the next day.
        QList<NotchEvent> events{
            event("allday", "Отпуск Марины", at(0), at(0, 0, 1), palette[3], true),
            event("a", "Планёрка", at(9, 30), at(10), palette[0], false,
                  QUrl("https://meet.example.com/abc")),
            event("b", "Съёмка", at(10, 30), at(12, 30), palette[1]),
            event("c", "Обед", at(13), std::nullopt, palette[2]),
            event("d", "Монтаж", at(16), at(17, 30), palette[4]),
            event("e", "Созвон с клиентом", at(18), at(18, 45), palette[5], false,
                  QUrl("https://call.example.org/room")),
        };
        // Tomorrow gets one-hour events from 9:00 to 13:00 with colours 0, 1, 2 and 3.
        for (int i = 0; i < 4; ++i) {
            events << event(QStringLiteral("t%1").arg(i), QStringLiteral("Завтра %1").arg(i),
                            at(9 + i, 0, 1), at(10 + i, 0, 1), palette[i]);
        }
        harness.model.setEvents(events);
    }

    AppearanceReset reset;
    LocaleReset locale;
    ModelHarness harness{at(11, 0)};
    QList<QUrl> opened;
};

} // namespace

TEST_F(CalendarPageTest, DayAtAGlance) {
    fillWeek();
    auto page = makePage();
    EXPECT_EQ(page->weekdayText(), QStringLiteral("ВТОРНИК"));
    EXPECT_EQ(page->dayNumberText(), QStringLiteral("12"));
    EXPECT_EQ(page->tomorrowText(), QStringLiteral("СР, 13"));
    // Six events fall today, yet five dots are expected.
    EXPECT_EQ(page->todayDots().size(), 5);
    EXPECT_EQ(page->todayDots().first(), palette[3]); // all-day events start at midnight
    // Tomorrow has four events, yet only its first three colours show as dots.
    EXPECT_EQ(page->tomorrowDots(), (QList<NotchColor>{palette[0], palette[1], palette[2]}));
    EXPECT_EQ(page->shown(), CalendarPage::Shown::grid);

    const QList<CalendarEventCard*> cards = page->cards();
    ASSERT_EQ(cards.size(), 6);
    // Two columns, three rows, in order of start.
    EXPECT_EQ(cards[0]->geometry().top(), cards[1]->geometry().top());
    EXPECT_LT(cards[0]->geometry().left(), cards[1]->geometry().left());
    EXPECT_EQ(cards[2]->geometry().left(), cards[0]->geometry().left());
    // Card 4 opens the third row, so it must sit lower than card 2 in the second row.
    EXPECT_GT(cards[4]->geometry().top(), cards[2]->geometry().top());
    EXPECT_EQ(cards[0]->timeText(), QStringLiteral("Весь день"));
    EXPECT_EQ(cards[1]->timeText(), QStringLiteral("09:30 – 10:00"));
    EXPECT_EQ(cards[3]->timeText(), QStringLiteral("13:00")); // no end: the start alone
    // The all-day event and the one without an end never show in the pill.
    ASSERT_TRUE(page->pillEvent());
    // At 11:00 only "b" (10:30–12:30) is running; "allday" and "c" are excluded as noted above.
    EXPECT_EQ(page->pillEvent()->id, QStringLiteral("b"));
    snapshotBoth(*page, QStringLiteral("calendar-page"));

    // At 13:30 "b" has ended, "c" has no end and "d" starts at 16:00, so no event is eligible for
    // the pill.
    harness.model.setTick(at(13, 30));
    EXPECT_FALSE(page->pillEvent());
}

TEST_F(CalendarPageTest, JoinButtonsOpenOnlyWebLinks) {
    harness.model.setEvents(
        {event("a", "Созвон", at(9), at(10), palette[0], false, QUrl("https://meet.example.com/x")),
         event("b", "Локальный", at(10), at(11), palette[1], false, QUrl("file:///etc/passwd")),
         event("c", "Без ссылки", at(12), at(13), palette[2])});
    auto page = makePage();
    const QList<CalendarEventCard*> cards = page->cards();
    ASSERT_EQ(cards.size(), 3);
    // Event "a" ended at 10:00, before the 11:00 tick, yet its join button stays visible.
    EXPECT_TRUE(cards[0]->joinButton()->isVisible()); // finished, still offered
    EXPECT_FALSE(cards[2]->joinButton()->isVisible());
    cards[0]->joinButton()->click();
    // Card "b" carries a file link, and clicking its button must not reach the handler. Only the
    // https link from card "a" may be recorded.
    cards[1]->joinButton()->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://meet.example.com/x")}));
}

// Cards cannot be keyed by event id alone, or the second occurrence would replace or reuse the
// first.
TEST_F(CalendarPageTest, RepeatingOccurrencesGetACardEach) {
    // Two occurrences of one repeating event share the id.
    harness.model.setEvents({event("series", "Стендап", at(9), at(9, 15), palette[0]),
                             event("series", "Стендап", at(15), at(15, 15), palette[0])});
    auto page = makePage();
    ASSERT_EQ(page->cards().size(), 2);
    EXPECT_NE(page->cards()[0], page->cards()[1]);
    EXPECT_EQ(page->cards()[1]->timeText(), QStringLiteral("15:00 – 15:15"));
}

TEST_F(CalendarPageTest, TicksReuseTheCardsAndMidnightMovesEverything) {
    fillWeek();
    auto page = makePage();
    const QList<CalendarEventCard*> before = page->cards();
    const qsizetype widgets = page->findChildren<QWidget*>().size();
    // Twenty small steps past 11:00 stay within the same day. Neither the card list nor the widget
    // count may change, so ticks must not rebuild the grid.
    for (int i = 1; i <= 20; ++i) {
        harness.model.setTick(at(11, 0) + i * 0.5);
    }
    EXPECT_EQ(page->cards(), before);
    EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);

    // Just past midnight the four events that were tomorrow become today's cards. The all-day
    // event ends exactly at midnight and drops out, and nothing lies on the day after, so the
    // tomorrow dots are empty.
    harness.model.setTick(at(0, 0, 1) + 1);
    EXPECT_EQ(page->weekdayText(), QStringLiteral("СРЕДА"));
    EXPECT_EQ(page->dayNumberText(), QStringLiteral("13"));
    EXPECT_EQ(page->tomorrowText(), QStringLiteral("ЧТ, 14"));
    EXPECT_EQ(page->cards().size(), 4);
    EXPECT_EQ(page->todayDots().size(), 4);
    EXPECT_TRUE(page->tomorrowDots().isEmpty());
}

TEST_F(CalendarPageTest, DeniedAndEmptyStates) {
    auto page = makePage();
    // No events have been set yet, so the page starts in the empty state.
    EXPECT_EQ(page->shown(), CalendarPage::Shown::empty);
    snapshotBoth(*page, QStringLiteral("calendar-page-empty"));

    // Unknown access is no failure: the events show.
    harness.model.setCalendarAccess(CalendarAccess::unknown);
    harness.model.setEvents({event("a", "Встреча", at(15), at(16))});
    EXPECT_EQ(page->shown(), CalendarPage::Shown::grid);

    harness.model.setCalendarAccess(CalendarAccess::denied);
    // Denied access hides the cards but leaves the date column's dots, which still count the one
    // event.
    EXPECT_EQ(page->shown(), CalendarPage::Shown::noAccess);
    EXPECT_TRUE(page->cards().isEmpty());
    // The date column keeps following the events; there is no settings button to offer.
    EXPECT_EQ(page->todayDots().size(), 1);
    for (const QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->isVisible());
    }
    snapshotBoth(*page, QStringLiteral("calendar-page-denied"));
}

// A calendar over the item limit: a small line says events were left out, under the grid or
// the empty state alike, until the calendar is back within it; not over the no-access text.
TEST_F(CalendarPageTest, SaysWhenEventsWereLeftOut) {
    auto page = makePage();
    EXPECT_EQ(page->leftOutText(), QString());
    // Left-out events alone do not change the empty state; only the line under it appears.
    harness.model.setEventsLeftOut(3);
    EXPECT_EQ(page->shown(), CalendarPage::Shown::empty);
    const QString line =
        QStringLiteral("Показаны не все события: в календаре больше 20\u00a0000 файлов");
    EXPECT_EQ(page->leftOutText(), line);
    fillWeek();
    EXPECT_EQ(page->shown(), CalendarPage::Shown::grid);
    EXPECT_EQ(page->leftOutText(), line);
    snapshotBoth(*page, QStringLiteral("calendar-page-left-out"));

    harness.model.setCalendarAccess(CalendarAccess::denied);
    // With access denied the line is cleared even though the left-out count is still 3. It stays
    // empty after re-granting once the count returns to 0.
    EXPECT_EQ(page->leftOutText(), QString());
    harness.model.setCalendarAccess(CalendarAccess::granted);
    harness.model.setEventsLeftOut(0);
    EXPECT_EQ(page->leftOutText(), QString());
}

TEST_F(CalendarPageTest, TwelveHourTimes) {
    // The en_US locale switches times to twelve-hour form, so 14:05 must render as "2:05" with
    // "PM" and the weekday in English.
    Format::configure(QStringLiteral("en_US"), QStringLiteral("Europe/Moscow"));
    harness.model.setEvents({event("a", "Review", at(14, 5), at(15, 30))});
    auto page = makePage();
    ASSERT_EQ(page->cards().size(), 1);
    const QString time = page->cards()[0]->timeText();
    EXPECT_TRUE(time.startsWith(QStringLiteral("2:05"))) << time.toStdString();
    EXPECT_TRUE(time.contains(QStringLiteral("PM"))) << time.toStdString();
    EXPECT_EQ(page->weekdayText(), QStringLiteral("TUESDAY"));
    snapshotBoth(*page, QStringLiteral("calendar-page-en"));
}

TEST_F(CalendarPageTest, OtherProgramsTitlesArePlainOneLineText) {
    harness.model.setEvents({event(
        "a", "<img src=\"file:///etc/x.png\"><b>Жирный</b>\nвторая строка", at(11), at(12))});
    auto page = makePage();
    ASSERT_EQ(page->cards().size(), 1);
    // The line feed becomes a space while the markup stays as literal characters, so the title
    // shows as one plain line.
    EXPECT_EQ(page->cards()[0]->titleText(),
              QStringLiteral("<img src=\"file:///etc/x.png\"><b>Жирный</b> вторая строка"));
    // Nothing on the page renders rich text.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        // Any tooltip must be empty or begin with "<p ", the only markup form allowed here.
        EXPECT_TRUE(child->toolTip().isEmpty() || child->toolTip().startsWith("<p "));
    }
    snapshotBoth(*page, QStringLiteral("calendar-page-markup"));
}

TEST_F(CalendarPageTest, ColumnWidensForLongWeekdaysThenTheTitleShrinks) {
    auto page = makePage();
    const double base = Appearance::shared().fontSize(84);
    // The date column may grow from its base font size up to one and a half times it, rounded.
    EXPECT_GE(page->dateColumnWidth(), base);
    EXPECT_LE(page->dateColumnWidth(), std::round(base * 1.5));

    const QString name = QStringLiteral("ВОСКРЕСЕНЬЕ");
    // A width of 1000 leaves room for the name, giving its full pixel size and natural width.
    const int full = CalendarPage::fitWeekday(name, 1000).font.pixelSize();
    const double natural = CalendarPage::fitWeekday(name, 1000).width;
    // Fits: full size. A little too wide: smaller, never below 80 %. Far too wide: 80 % and cut.
    const FittedText roomy = CalendarPage::fitWeekday(name, natural + 1);
    EXPECT_EQ(roomy.font.pixelSize(), full);
    EXPECT_EQ(roomy.text, name);
    const FittedText tight = CalendarPage::fitWeekday(name, natural * 0.9);
    EXPECT_LT(tight.font.pixelSize(), full);
    EXPECT_GE(tight.font.pixelSize(), std::ceil(full * 0.8));
    EXPECT_EQ(tight.text, name);
    const FittedText cut = CalendarPage::fitWeekday(name, natural * 0.4);
    EXPECT_EQ(cut.font.pixelSize(), static_cast<int>(std::ceil(full * 0.8)));
    EXPECT_NE(cut.text, name);
}

// At the panel's size a card is shown whole or not at all: at rest the bottom fade lies over
// the space below the last whole card, the next card starts below the visible part, and the
// list still scrolls to the last card, which then shows whole.
TEST_F(CalendarPageTest, CardsAreNeverCutByTheBottomFade) {
    fillWeek();
    // Three scales by three densities build nine pages, each sized to the panel width and the
    // calendar's page-area height.
    for (const PanelScale scale : {PanelScale::compact, PanelScale::regular, PanelScale::large}) {
        for (const Density density : {Density::tight, Density::regular, Density::roomy}) {
            SCOPED_TRACE(rawValue(scale).toStdString() + " " +
                         std::to_string(static_cast<int>(density)));
            Appearance::shared().setScale(scale);
            Appearance::shared().setDensity(density);
            auto page = std::make_unique<CalendarPage>(harness.model);
            page->resize(
                static_cast<int>(std::round(NotchLayout::panelWidth())),
                static_cast<int>(std::round(NotchLayout::pageAreaHeight(NotchPage::calendar))));
            page->show();
            QCoreApplication::processEvents();
            auto* list = page->findChild<FadingScrollView*>();
            ASSERT_TRUE(list);
            QWidget* viewport = list->viewport();
            const QList<CalendarEventCard*> cards = page->cards();
            ASSERT_EQ(cards.size(), 6);

            // Each card must end above the fade band or lie wholly outside the viewport, and at
            // least two cards must show whole. For example, with a viewport 150 high and a fade of
            // 20 the band starts at 130, so a card ending at 131 fails.
            const auto checkCards = [&](const char* when) {
                SCOPED_TRACE(when);
                const int bottom = viewport->height();
                const double bandTop = bottom - list->fade();
                int whole = 0;
                for (qsizetype i = 0; i < cards.size(); ++i) {
                    const QRect card(cards[i]->mapTo(viewport, QPoint(0, 0)), cards[i]->size());
                    const bool clear = card.top() + card.height() <= bandTop;
                    const bool hidden = card.top() >= bottom || card.top() + card.height() <= 0;
                    EXPECT_TRUE(clear || hidden)
                        << "card " << i << " spans " << card.top() << ".."
                        << card.top() + card.height() << ", fade " << bandTop << ".." << bottom;
                    // A whole card must also start at or below the viewport's top, not merely end
                    // above the band.
                    whole += clear && card.top() >= 0 ? 1 : 0;
                }
                EXPECT_GE(whole, 2);
            };
            checkCards("at rest");
            // Scrolling to the maximum must bring the last card fully above the fade band.
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            checkCards("scrolled to the end");
            const QRect last(cards.last()->mapTo(viewport, QPoint(0, 0)), cards.last()->size());
            EXPECT_GE(last.top(), 0);
            EXPECT_LE(last.top() + last.height(), viewport->height() - list->fade());
            if (scale == PanelScale::regular && density == Density::regular) {
                // The scroll is reset to the top before the snapshot, so the image shows the
                // resting layout.
                list->verticalScrollBar()->setValue(0);
                snapshotBoth(*page, QStringLiteral("calendar-page-panel-size-regular"));
            } else if (scale == PanelScale::large && density == Density::regular) {
                list->verticalScrollBar()->setValue(0);
                snapshotBoth(*page, QStringLiteral("calendar-page-panel-size-large"));
            }
        }
    }
}
