/*
 * Gives the default focus shortcut names and checks that a pair is usable.
 */
#include "NotchCore/Notifications/FocusShortcutNames.h"

namespace quillmere {

namespace {

// True for empty text too, so an empty name is incomplete; other whitespace, such as a newline,
// counts as content.
bool onlySpacesAndTabs(const QString& text) {
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            return false;
        }
    }
    return true;
}

} // namespace

FocusShortcutNames FocusShortcutNames::standard() {
    return {QStringLiteral("Quillmere Focus On"), QStringLiteral("Quillmere Focus Off")};
}

bool FocusShortcutNames::isComplete() const {
    return !onlySpacesAndTabs(on) && !onlySpacesAndTabs(off);
}

} // namespace quillmere
