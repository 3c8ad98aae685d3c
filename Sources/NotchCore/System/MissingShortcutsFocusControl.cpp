/*
 * Stands in for focus control when the shortcuts are missing: check reports false through
 * onChange, enable logs and refuses, and disable refuses.
 */
#include "NotchCore/System/MissingShortcutsFocusControl.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

void MissingShortcutsFocusControl::check() {
    if (onChange) {
        const auto report = onChange;
        report(false);
    }
}

bool MissingShortcutsFocusControl::enable() {
    qCInfo(Log::system()) << "Фокус не включить: быстрых команд нет";
    return false;
}

bool MissingShortcutsFocusControl::disable(bool) {
    return false;
}

} // namespace quillmere
