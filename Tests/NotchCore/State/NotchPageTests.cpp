/*
 * Pins each NotchPage case to its position, raw value, title and symbol. It also checks that the
 * integer and raw-value conversions map back to the same case, and that out-of-range integers give
 * no page.
 */
#include "NotchCore/State/NotchPage.h"
#include "QtPrinters.h"
#include "StatePrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(NotchPage, CasesKeepTheirOrderNamesAndSymbols) {
    const struct {
        NotchPage page;
        const char* raw;
        const char* title;
        const char* symbol;
    } cases[] = {
        {NotchPage::player, "player", "Плеер", "play.circle"},
        {NotchPage::calendar, "calendar", "Календарь", "calendar"},
        {NotchPage::planner, "planner", "Планер", "checklist"},
        {NotchPage::control, "control", "Контроль", "slider.horizontal.3"},
        {NotchPage::shelf, "shelf", "Полка", "tray.full"},
        {NotchPage::tools, "tools", "Инструменты", "function"},
        {NotchPage::notifications, "notifications", "Уведомления", "bell"},
        {NotchPage::voice, "voice", "Диктовка", "mic"},
        {NotchPage::notes, "notes", "Заметки", "note.text"},
    };
    // Guards the count, so indexing allCases by i below stays in range.
    ASSERT_EQ(std::size(cases), allCases<NotchPage>().size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allCases<NotchPage>()[i], c.page);
        EXPECT_EQ(id(c.page), static_cast<int>(i));
        EXPECT_EQ(notchPage(static_cast<int>(i)), c.page);
        EXPECT_EQ(rawValue(c.page), QString::fromUtf8(c.raw));
        EXPECT_EQ(fromRawValue<NotchPage>(QString::fromUtf8(c.raw)), c.page);
        EXPECT_EQ(title(c.page), QString::fromUtf8(c.title));
        EXPECT_EQ(symbol(c.page), QString::fromUtf8(c.symbol));
    }
}

TEST(NotchPage, RawValuesOutsideTheRangeGiveNoPage) {
    // The ids run from 0 to 8, so 9 is the first value past the end, and −1 is the first below the
    // start.
    for (int raw : {-1, 9, 100}) {
        EXPECT_EQ(notchPage(raw), std::nullopt) << raw;
    }
}
