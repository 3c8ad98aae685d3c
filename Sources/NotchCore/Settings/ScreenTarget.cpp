/*
 * Gives each screen-target choice its stored text, its localised title and a localised summary
 * that tells the user how the panel picks its display under that choice. Each function is a switch
 * over all three cases, so the empty string after it is reached only by a value outside the
 * enumeration.
 */
#include "NotchCore/Settings/ScreenTarget.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// fromRawValue matches this text exactly and case-sensitively. Renaming a case makes choices saved
// under the old text unreadable.
QString rawValue(ScreenTarget target) {
    switch (target) {
    case ScreenTarget::notch:
        return QStringLiteral("notch");
    case ScreenTarget::active:
        return QStringLiteral("active");
    case ScreenTarget::main:
        return QStringLiteral("main");
    }
    return {};
}

QString title(ScreenTarget target) {
    switch (target) {
    case ScreenTarget::notch:
        return L10n::text("appearance.screen.notch", "Экран с вырезом");
    case ScreenTarget::active:
        return L10n::text("appearance.screen.active", "Где курсор");
    case ScreenTarget::main:
        return L10n::text("appearance.screen.main", "Главный экран");
    }
    return {};
}

QString summary(ScreenTarget target) {
    switch (target) {
    case ScreenTarget::notch:
        return L10n::text("appearance.screen.notch.summary",
                          "Экранов с вырезом здесь нет: панель стоит на основном мониторе, даже "
                          "когда подключены другие.");
    case ScreenTarget::active:
        return L10n::text(
            "appearance.screen.active.summary",
            "Панель переезжает за курсором; на мониторе без выреза рисуется полоска.");
    case ScreenTarget::main:
        return L10n::text("appearance.screen.main.summary",
                          "Основной монитор — тот, что выбран основным в настройках экранов.");
    }
    return {};
}

} // namespace quillmere
