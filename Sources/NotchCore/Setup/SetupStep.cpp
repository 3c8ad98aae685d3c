/*
 * Maps each checklist step to its stable id string, icon name, localized title, localized summary
 * and required flag. Every function is a switch over all eight enumerators, and each returns an
 * empty or false value only for values outside the enum. When a step is added to `SetupStep` and
 * its `OptionTraits::cases`, each switch here needs a matching case. Nothing here depends on a
 * step's status.
 */
#include "NotchCore/Setup/SetupStep.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// These strings become `id(SetupStep)` and `SetupItem::id()`, so changing one changes the identity
// of that checklist row.
QString rawValue(SetupStep step) {
    switch (step) {
    case SetupStep::notifications:
        return QStringLiteral("notifications");
    case SetupStep::focus:
        return QStringLiteral("focus");
    case SetupStep::calendar:
        return QStringLiteral("calendar");
    case SetupStep::reminders:
        return QStringLiteral("reminders");
    case SetupStep::microphone:
        return QStringLiteral("microphone");
    case SetupStep::accessibility:
        return QStringLiteral("accessibility");
    case SetupStep::hotKey:
        return QStringLiteral("hotKey");
    case SetupStep::launch:
        return QStringLiteral("launch");
    }
    return {};
}

// Gives the icon name per step. The calendar and accessibility steps use the same text as their
// ids.
QString symbol(SetupStep step) {
    switch (step) {
    case SetupStep::notifications:
        return QStringLiteral("bell.badge");
    case SetupStep::focus:
        return QStringLiteral("moon.fill");
    case SetupStep::calendar:
        return QStringLiteral("calendar");
    case SetupStep::reminders:
        return QStringLiteral("checklist");
    case SetupStep::microphone:
        return QStringLiteral("mic");
    case SetupStep::accessibility:
        return QStringLiteral("accessibility");
    case SetupStep::hotKey:
        return QStringLiteral("keyboard");
    case SetupStep::launch:
        return QStringLiteral("power");
    }
    return {};
}

// Each title has its own localization key of the form `setup.<step>.title`, next to the per-status
// detail keys used by the checklist.
QString title(SetupStep step) {
    switch (step) {
    case SetupStep::notifications:
        return L10n::text("setup.notifications.title", "Уведомления в вырезе");
    case SetupStep::focus:
        return L10n::text("setup.focus.title", "Команды фокуса");
    case SetupStep::calendar:
        return L10n::text("setup.calendar.title", "Календарь");
    case SetupStep::reminders:
        return L10n::text("setup.reminders.title", "Задачи");
    case SetupStep::microphone:
        return L10n::text("setup.microphone.title", "Микрофон");
    case SetupStep::accessibility:
        return L10n::text("setup.accessibility.title", "Универсальный доступ");
    case SetupStep::hotKey:
        return L10n::text("setup.hotKey.title", "Горячая клавиша");
    case SetupStep::launch:
        return L10n::text("setup.launch.title", "Запуск при входе");
    }
    return {};
}

// Explains why each step matters. The text does not change with the step's status, unlike the item
// detail.
QString summary(SetupStep step) {
    switch (step) {
    case SetupStep::notifications:
        return L10n::text("setup.notifications.summary",
                          "Уведомления, которые программы шлют серверу уведомлений рабочего "
                          "стола, повторяются в вырезе. Они приходят по сеансовой шине, и "
                          "доступа для этого не нужно.");
    case SetupStep::focus:
        return L10n::text("setup.focus.summary",
                          "Две быстрые команды включают и выключают Фокус: плиткой на странице "
                          "«Контроль» и в режиме «только в вырезе», когда системные баннеры "
                          "должны молчать.");
    case SetupStep::calendar:
        return L10n::text("setup.calendar.summary",
                          "События сегодняшнего и завтрашнего дня на странице календаря. Планеру "
                          "они нужны, чтобы не ставить фокус поверх встречи.");
    case SetupStep::reminders:
        return L10n::text("setup.reminders.summary",
                          "Задачи на странице планера — из ваших папок задач, те же, что в вашей "
                          "программе задач.");
    case SetupStep::microphone:
        return L10n::text("setup.microphone.summary",
                          "Без него диктовка не слышит голоса. Запись распознаётся на этом "
                          "компьютере и никуда не отправляется.");
    case SetupStep::accessibility:
        return L10n::text("setup.accessibility.summary",
                          "Позволяет дописать надиктованное прямо в поле, где стоит курсор. Без "
                          "него текст остаётся в буфере обмена.");
    case SetupStep::hotKey:
        return L10n::text("setup.hotKey.summary",
                          "Панель открывается сочетанием клавиш, не отнимая руку на мышь.");
    case SetupStep::launch:
        return L10n::text("setup.launch.summary", "Quillmere поднимется сам после перезагрузки.");
    }
    return {};
}

// Notifications through microphone are required, and accessibility, hot key and launch are not.
// The checklist's `pending` count is based on status alone and does not consult this flag.
bool isRequired(SetupStep step) {
    switch (step) {
    case SetupStep::notifications:
    case SetupStep::focus:
    case SetupStep::calendar:
    case SetupStep::reminders:
    case SetupStep::microphone:
        return true;
    case SetupStep::accessibility:
    case SetupStep::hotKey:
    case SetupStep::launch:
        return false;
    }
    return false;
}

} // namespace quillmere
