/*
 * Gives each panel theme its stored text, its localised title and summary, and two rendering
 * values derived from it: panel opacity and whether blur is requested. Only glass changes those
 * values. Black and system both give an opaque, unblurred panel.
 */
#include "NotchCore/Settings/NotchTheme.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(NotchTheme theme) {
    switch (theme) {
    case NotchTheme::black:
        return QStringLiteral("black");
    case NotchTheme::glass:
        return QStringLiteral("glass");
    case NotchTheme::system:
        return QStringLiteral("system");
    }
    return {};
}

QString title(NotchTheme theme) {
    switch (theme) {
    case NotchTheme::black:
        return L10n::text("appearance.theme.black", "Чёрная");
    case NotchTheme::glass:
        return L10n::text("appearance.theme.glass", "Стекло");
    case NotchTheme::system:
        return L10n::text("appearance.theme.system", "Как в системе");
    }
    return {};
}

QString summary(NotchTheme theme) {
    switch (theme) {
    case NotchTheme::black:
        return L10n::text("appearance.theme.black.summary",
                          "Панель продолжает вырез — границы не видно вовсе.");
    case NotchTheme::glass:
        return L10n::text("appearance.theme.glass.summary",
                          "Полупрозрачная панель; размытие — где его даёт композитный менеджер.");
    case NotchTheme::system:
        return L10n::text("appearance.theme.system.summary",
                          "Светлая или тёмная — вслед за оформлением рабочего стола.");
    }
    return {};
}

// Glass draws the panel at 62% opacity. Every other case returns 1.0, which is fully opaque.
double panelOpacity(NotchTheme theme) {
    return theme == NotchTheme::glass ? 0.62 : 1.0;
}

// Matches panelOpacity: the translucent case is the only one that asks for blur.
bool isBlurred(NotchTheme theme) {
    return theme == NotchTheme::glass;
}

} // namespace quillmere
