/*
 * Builds the welcome window's checklist from an `Input` of gathered facts, with one free function
 * per step. Each function tests its conditions in a fixed priority order and returns the first
 * match, so the order of the `if`s decides which status and text a row shows when several facts
 * hold at once. `items` calls the functions in the order of `SetupStep`. `pending` counts the
 * resulting items whose status is `action`, and `isComplete` only asks whether that count is zero.
 * The functions keep no state, so the same `Input` always gives the same items.
 */
#include "NotchCore/Setup/SetupChecklist.h"

#include "NotchCore/Support/L10n.h"

#include <algorithm>

namespace quillmere {

// Gives the string that `id(SetupStatus)` returns. Every enumerator returns inside the switch, so
// the empty string after it is reached only for a value outside the enum's five cases.
QString rawValue(SetupStatus status) {
    switch (status) {
    case SetupStatus::done:
        return QStringLiteral("done");
    case SetupStatus::action:
        return QStringLiteral("action");
    case SetupStatus::optional:
        return QStringLiteral("optional");
    case SetupStatus::checking:
        return QStringLiteral("checking");
    case SetupStatus::off:
        return QStringLiteral("off");
    }
    return {};
}

namespace {

using S = SetupStatus;

// Shared by the notifications, focus, calendar and reminders rows for their `off` state, while
// `voiceOff` serves the microphone and accessibility rows.
QString moduleOff() {
    return L10n::text("setup.moduleOff", "Модуль выключен во вкладке «Модули».");
}
QString voiceOff() {
    return L10n::text("setup.voiceOff", "Диктовка выключена — разрешение ей не нужно.");
}
QString checking() {
    return L10n::text("setup.checking", "Проверяем…");
}

// The module switch is tested first, so a disabled module shows `off` even when stale running or
// access flags are set. After that, `running` wins over `limited`, and `limited` wins over access
// problems. For example, with the module enabled, running and limited both false, `needAccess`
// true and `accessWasGranted` true, the row is `action` with the lost-access text.
SetupItem notifications(const SetupChecklist::Input& in) {
    const auto step = SetupStep::notifications;
    if (!in.notificationsEnabled) {
        return {step, S::off, moduleOff()};
    }
    if (in.notificationsRunning) {
        return {step, S::done,
                L10n::text("setup.notifications.done", "Уведомления зеркалятся в вырез.")};
    }
    if (in.notificationsLimited) {
        return {step, S::optional,
                L10n::text("setup.notifications.limited",
                           "База читается снимком без журнала: свежие уведомления появятся с "
                           "задержкой. Обычно помогает перезапуск Quillmere.")};
    }
    if (in.notificationsNeedAccess) {
        if (in.notificationsAccessWasGranted) {
            return {step, S::action,
                    L10n::text("setup.notifications.accessLost",
                               "Доступ уже был, но теперь база уведомлений не читается: "
                               "проверьте права на папку Notifications в папке сеанса Quillmere.")};
        }
        return {step, S::action,
                L10n::text("setup.notifications.action",
                           "База уведомлений не читается: проверьте права на папку Notifications "
                           "в папке сеанса Quillmere и запустите приложение заново.")};
    }
    // Nothing more will come to check: the row says what the page says.
    if (in.notificationsUnavailable) {
        // The notifications page's own wording is reused verbatim and counts toward `pending` as
        // an action.
        return {step, S::action, *in.notificationsUnavailable};
    }
    // This row is reached only when `notificationsUnavailable` is empty, so an unavailable mirror
    // outranks a waiting one.
    if (in.notificationsWaiting) {
        return {step, S::optional, *in.notificationsWaiting};
    }
    // None of the flags is set and the page offers no text, so the answer is still unknown.
    return {step, S::checking, checking()};
}

// The Focus commands serve both the notifications and control modules, so the row is `off` only
// when both are off. An empty `focusInstalled` means the check has not answered yet. Missing
// commands are an action only for notifications combined with `onlyInNotch`. For example, with
// notifications off, control on and `onlyInNotch` true, the row is `optional` with the
// control-specific text.
SetupItem focus(const SetupChecklist::Input& in) {
    const auto step = SetupStep::focus;
    if (!in.notificationsEnabled && !in.controlEnabled) {
        return {step, S::off, moduleOff()};
    }
    if (!in.focusInstalled) {
        return {step, S::checking, checking()};
    }
    if (*in.focusInstalled) {
        return {step, S::done, L10n::text("setup.focus.done", "Обе команды на месте.")};
    }
    if (in.notificationsEnabled && in.onlyInNotch) {
        return {step, S::action,
                L10n::text("setup.focus.action",
                           "Режим «только в вырезе» включён, но команд нет: баннеры системы "
                           "продолжат показываться.")};
    }
    if (in.controlEnabled) {
        return {step, S::optional,
                L10n::text("setup.focus.optionalControl",
                           "Команд нет: без них не сработают плитка «Фокус» на странице "
                           "«Контроль» и режим «только в вырезе».")};
    }
    return {step, S::optional,
            L10n::text("setup.focus.optional",
                       "Команд нет. Они нужны только режиму «только в вырезе».")};
}

// The row is kept when either calendar or planner is enabled, because the planner uses events too.
// `calendarGranted` has three states: empty gives `action` with the missing-folder text, true
// gives `done`, and false gives `action` because the folder exists but cannot be read.
SetupItem calendar(const SetupChecklist::Input& in) {
    const auto step = SetupStep::calendar;
    if (!in.calendarEnabled && !in.plannerEnabled) {
        return {step, S::off, moduleOff()};
    }
    // Nothing asks for access on this desktop: no answer means there is no calendar folder.
    if (!in.calendarGranted) {
        return {step, S::action,
                L10n::text("setup.calendar.missing",
                           "Папки с календарями нет. Заведите календарь в своей программе "
                           "календаря (khal, vdirsyncer) в ~/.calendars или впишите свою папку в "
                           "ключ calendar.folder файла ~/.config/Quillmere/Quillmere.ini, затем "
                           "нажмите «Проверить снова».")};
    }
    if (*in.calendarGranted) {
        return {step, S::done,
                L10n::text("setup.calendar.done", "Доступ есть, события видны в вырезе.")};
    }
    return {step, S::action,
            L10n::text("setup.calendar.action",
                       "Папка с календарями есть, но не читается: проверьте права на неё.")};
}

// Only the planner gates this row. `remindersGranted` has the same three states as the calendar:
// empty means no folder, true means readable, false means unreadable.
SetupItem reminders(const SetupChecklist::Input& in) {
    const auto step = SetupStep::reminders;
    if (!in.plannerEnabled) {
        return {step, S::off, moduleOff()};
    }
    if (!in.remindersGranted) {
        return {step, S::action,
                L10n::text("setup.reminders.missing",
                           "Папки со списками задач нет. Заведите список в своей программе задач "
                           "(todoman, vdirsyncer) в ~/.calendars или впишите свою папку в ключ "
                           "calendar.folder файла ~/.config/Quillmere/Quillmere.ini, затем "
                           "нажмите «Проверить снова».")};
    }
    if (*in.remindersGranted) {
        return {step, S::done,
                L10n::text("setup.reminders.done", "Доступ есть, задачи видны в планере.")};
    }
    return {step, S::action,
            L10n::text("setup.reminders.action",
                       "Папка со списками задач есть, но не читается: проверьте права на неё.")};
}

// An empty `microphoneGranted` gives `optional`, not `action` or `checking`, so a microphone not
// yet asked for does not count toward `pending`.
SetupItem microphone(const SetupChecklist::Input& in) {
    const auto step = SetupStep::microphone;
    if (!in.voiceEnabled) {
        return {step, S::off, voiceOff()};
    }
    // Not "checking": the system asks only at the first dictation.
    if (!in.microphoneGranted) {
        return {step, S::optional,
                L10n::text("setup.microphone.asking",
                           "Разрешение система спросит при первой диктовке.")};
    }
    if (*in.microphoneGranted) {
        return {step, S::done,
                L10n::text("setup.microphone.done", "Доступ есть, диктовка слышит голос.")};
    }
    return {step, S::action,
            L10n::text("setup.microphone.action",
                       "Звуковой сервер не даёт записывать: проверьте микрофон в настройках "
                       "звука.")};
}

// This row never returns `action`, so a missing accessibility trust never holds back `isComplete`.
SetupItem accessibility(const SetupChecklist::Input& in) {
    const auto step = SetupStep::accessibility;
    if (!in.voiceEnabled) {
        return {step, S::off, voiceOff()};
    }
    if (in.accessibilityTrusted) {
        return {step, S::done,
                L10n::text("setup.accessibility.done",
                           "Доверие есть: текст появляется сразу в поле, где стоит курсор.")};
    }
    return {step, S::optional,
            L10n::text("setup.accessibility.optional",
                       "Доверия нет: надиктованное ляжет в буфер обмена, и вставить его придётся "
                       "самому — Ctrl+V.")};
}

// The conflict is tested before the key itself, so a key that is set but taken shows `action`. A
// free key fills `%1` with its display text, and no key gives `optional`.
SetupItem hotKey(const SetupChecklist::Input& in) {
    const auto step = SetupStep::hotKey;
    if (in.hotKeyConflict) {
        return {step, S::action,
                L10n::text("setup.hotKey.conflict",
                           "Сочетание занято другим приложением — выберите другое.")};
    }
    if (in.hotKey) {
        return {
            step, S::done,
            L10n::format("setup.hotKey.done", "Панель открывается сочетанием %1.", {*in.hotKey})};
    }
    return {
        step, S::optional,
        L10n::text("setup.hotKey.optional", "Не задана: панель открывается наведением на вырез.")};
}

// A pending approval wins over `launchAtLogin`, so the row shows `action` even while launch at
// login is switched on.
SetupItem launch(const SetupChecklist::Input& in) {
    const auto step = SetupStep::launch;
    if (in.launchNeedsApproval) {
        return {step, S::action,
                L10n::text("setup.launch.approval",
                           "Рабочий стол ждёт подтверждения запуска при входе.")};
    }
    if (in.launchAtLogin) {
        return {step, S::done, L10n::text("setup.launch.done", "Включён.")};
    }
    return {step, S::optional,
            L10n::text("setup.launch.optional",
                       "Выключен: после перезагрузки приложение придётся открыть руками.")};
}

} // namespace

// Lists the items in the enum's order, as the header promises: one item per step, in step order.
// Reordering this list would break that promise.
QList<SetupItem> SetupChecklist::items(const Input& input) {
    return {notifications(input), focus(input),         calendar(input), reminders(input),
            microphone(input),    accessibility(input), hotKey(input),   launch(input)};
}

// Rebuilds the whole list and counts only `action` items. For example, if notifications and
// calendar are `action` and every other row is `done`, `optional`, `checking` or `off`, the count
// is 2 and `isComplete` is false.
int SetupChecklist::pending(const Input& input) {
    const auto list = items(input);
    return static_cast<int>(std::count_if(
        list.begin(), list.end(), [](const SetupItem& item) { return needsAction(item.status); }));
}

} // namespace quillmere
