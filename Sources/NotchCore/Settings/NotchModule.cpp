/*
 * Maps each panel module to its stored text, localised title and summary, icon name, panel page
 * and tabs, and finds the module that owns a page. The text tables are switches over every case,
 * so the empty string after each switch is reached only by a value outside the enumeration. page()
 * depends on NotchModule and NotchPage being declared in the same order, and owner() inverts it by
 * scanning the modules. Reordering either enumeration therefore changes which page a module opens.
 * tabs() and owner() are linear scans over the case lists.
 */
#include "NotchCore/Settings/NotchModule.h"

#include "NotchCore/Settings/ModuleTab.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

// This is the stored text behind settings keys such as "module.media". Changing a string makes the
// on/off values already stored under the old key unreachable, so those modules read as enabled
// again.
QString rawValue(NotchModule module) {
    switch (module) {
    case NotchModule::media:
        return QStringLiteral("media");
    case NotchModule::calendar:
        return QStringLiteral("calendar");
    case NotchModule::planner:
        return QStringLiteral("planner");
    case NotchModule::control:
        return QStringLiteral("control");
    case NotchModule::shelf:
        return QStringLiteral("shelf");
    case NotchModule::tools:
        return QStringLiteral("tools");
    case NotchModule::notifications:
        return QStringLiteral("notifications");
    case NotchModule::voice:
        return QStringLiteral("voice");
    case NotchModule::notes:
        return QStringLiteral("notes");
    }
    return {};
}

// Keys follow "module.<id>", and the summary keys below add ".summary". The second argument is the
// text given to L10n with each key.
QString title(NotchModule module) {
    switch (module) {
    case NotchModule::media:
        return L10n::text("module.media", "Плеер");
    case NotchModule::calendar:
        return L10n::text("module.calendar", "Календарь");
    case NotchModule::planner:
        return L10n::text("module.planner", "Планер");
    case NotchModule::control:
        return L10n::text("module.control", "Контроль");
    case NotchModule::shelf:
        return L10n::text("module.shelf", "Полка");
    case NotchModule::tools:
        return L10n::text("module.tools", "Инструменты");
    case NotchModule::notifications:
        return L10n::text("module.notifications", "Уведомления");
    case NotchModule::voice:
        return L10n::text("module.voice", "Диктовка");
    case NotchModule::notes:
        return L10n::text("module.notes", "Заметки");
    }
    return {};
}

QString summary(NotchModule module) {
    switch (module) {
    case NotchModule::media:
        return L10n::text("module.media.summary",
                          "Обложка, перемотка и кнопки для того, что играет.");
    case NotchModule::calendar:
        return L10n::text("module.calendar.summary", "Ближайшие события и ссылки на видеовстречи.");
    case NotchModule::planner:
        return L10n::text("module.planner.summary",
                          "Задачи из ваших папок задач и расписание дня с блоками фокуса.");
    case NotchModule::control:
        return L10n::text("module.control.summary",
                          "Громкость, заряд, сеть и режим фокусирования.");
    case NotchModule::shelf:
        return L10n::text("module.shelf.summary", "Файлы под рукой и история буфера обмена.");
    case NotchModule::tools:
        return L10n::text("module.tools.summary", "Калькулятор, таймер и нагрузка машины.");
    case NotchModule::notifications:
        return L10n::text("module.notifications.summary",
                          "Уведомления, которые программы шлют серверу уведомлений рабочего стола, "
                          "появляются в вырезе, последние тридцать — на своей странице.");
    case NotchModule::voice:
        return L10n::text("module.voice.summary",
                          "Голос в любое текстовое поле: нажали клавиши, сказали фразу — она "
                          "вставилась. Считается на этом компьютере, без сети.");
    case NotchModule::notes:
        return L10n::text("module.notes.summary",
                          "Короткие записи: надиктовать из выреза или написать в отдельном окне.");
    }
    return {};
}

// These are plain icon names. Turning them into an image is left to the caller.
QString symbol(NotchModule module) {
    switch (module) {
    case NotchModule::media:
        return QStringLiteral("play.circle");
    case NotchModule::calendar:
        return QStringLiteral("calendar");
    case NotchModule::planner:
        return QStringLiteral("checklist");
    case NotchModule::control:
        return QStringLiteral("slider.horizontal.3");
    case NotchModule::shelf:
        return QStringLiteral("tray.full");
    case NotchModule::tools:
        return QStringLiteral("function");
    case NotchModule::notifications:
        return QStringLiteral("bell.badge");
    case NotchModule::voice:
        return QStringLiteral("mic");
    case NotchModule::notes:
        return QStringLiteral("note.text");
    }
    return {};
}

// Example: control is case 3, so it maps to allCases<NotchPage>()[3]. std::array's operator[] does
// no bounds check, so NotchPage needs at least as many cases as NotchModule.
NotchPage page(NotchModule module) {
    // The two enumerations share their order.
    return allCases<NotchPage>()[static_cast<size_t>(module)];
}

// Walks the tab case list, so the result comes out in tab order. A module that owns no tab yields
// an empty list.
QList<ModuleTab> tabs(NotchModule module) {
    QList<ModuleTab> out;
    for (ModuleTab tab : allCases<ModuleTab>()) {
        // Qualified so that the free function module(ModuleTab) is called, not the parameter named
        // `module`.
        if (quillmere::module(tab) == module) {
            out << tab;
        }
    }
    return out;
}

// Inverse of page(). Distinct modules map to distinct indices, so at most one module matches.
// Returns nullopt when no module maps to the page.
std::optional<NotchModule> owner(NotchPage target) {
    for (NotchModule module : allCases<NotchModule>()) {
        if (page(module) == target) {
            return module;
        }
    }
    return std::nullopt;
}

} // namespace quillmere
