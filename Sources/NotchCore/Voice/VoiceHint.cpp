/*
 * Builds the hot-key hint line from an optional key combination: without one, a prompt to assign
 * the keys; otherwise the combination's display text placed into a localized sentence.
 */
#include "NotchCore/Voice/VoiceHint.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString VoiceHint::hotKey(const std::optional<HotKeyCombo>& combo) {
    if (!combo) {
        return L10n::text(QStringLiteral("voice.hint.setHotKey"),
                          QStringLiteral("Назначьте клавиши диктовки в настройках — тогда её "
                                         "можно будет вызвать из любого приложения"));
    }
    // The key, a default text with %1, and the argument list go to L10n::format; display() fills
    // %1.
    return L10n::format(QStringLiteral("voice.hint.hotkey"),
                        QStringLiteral("%1 в любом приложении — текст вставится туда, где курсор"),
                        {combo->display()});
}

QString VoiceHint::hotKeyInSettings(const std::optional<HotKeyCombo>& combo) {
    if (!combo) {
        return L10n::text(QStringLiteral("voice.hint.setHotKey.here"),
                          QStringLiteral("Не назначены. Нажмите «Изменить» — тогда диктовку "
                                         "можно будет вызвать из любого приложения"));
    }
    // Only the unassigned case differs from hotKey.
    return hotKey(combo);
}

} // namespace quillmere
