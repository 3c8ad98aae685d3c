/*
 * Maps each collapsed-notch style to its stored text, its localized title and summary, and the
 * layout choices the collapsed notch makes from it. Each switch covers every case, so the line
 * after a switch runs only for a value outside the enum, which gets empty text or the rich factor.
 */
#include "NotchCore/Settings/ClosedStyle.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// The appearance settings store this text under their key and compare against it on load. Changing
// it makes values stored earlier read back as the default.
QString rawValue(ClosedStyle style) {
    switch (style) {
    case ClosedStyle::rich:
        return QStringLiteral("rich");
    case ClosedStyle::compact:
        return QStringLiteral("compact");
    case ClosedStyle::off:
        return QStringLiteral("off");
    }
    return {};
}

QString title(ClosedStyle style) {
    switch (style) {
    case ClosedStyle::rich:
        return L10n::text("appearance.closed.rich", "Иконка и индикатор");
    case ClosedStyle::compact:
        return L10n::text("appearance.closed.compact", "Только индикатор");
    case ClosedStyle::off:
        return L10n::text("appearance.closed.off", "Ничего");
    }
    return {};
}

QString summary(ClosedStyle style) {
    switch (style) {
    case ClosedStyle::rich:
        return L10n::text("appearance.closed.rich.summary",
                          "Обложка или иконка приложения слева, состояние справа.");
    case ClosedStyle::compact:
        return L10n::text("appearance.closed.compact.summary",
                          "Вырез расширяется вправо на узкую полоску.");
    case ClosedStyle::off:
        return L10n::text("appearance.closed.off.summary",
                          "Вырез остаётся вырезом; всё видно только после раскрытия.");
    }
    return {};
}

// Only rich shows the left side, while both rich and compact show the right side. Compact
// therefore grows on one side only.
bool showsLeading(ClosedStyle style) {
    return style == ClosedStyle::rich;
}

bool showsTrailing(ClosedStyle style) {
    return style != ClosedStyle::off;
}

// Multiplies the activity's extra width: with 100 points extra, compact adds 58 and off adds 0,
// leaving only the cut-out.
double widthFactor(ClosedStyle style) {
    switch (style) {
    case ClosedStyle::rich:
        return 1.0;
    case ClosedStyle::compact:
        return 0.58;
    case ClosedStyle::off:
        return 0;
    }
    return 1.0;
}

} // namespace quillmere
