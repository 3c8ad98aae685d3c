/*
 * Builds the alert shown when this user's instance already runs in another session: a title, a
 * body and a close button, each looked up by translation key with a built-in Russian fallback. The
 * body tells the user to quit that instance and start again.
 */
#include "Quillmere/OtherSessionAlert.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

AlertContent OtherSessionAlert::content(const QString& display) {
    // The quit item's label is looked up in the same way as the menu's, so the body names the item
    // exactly as the user sees it in the current language.
    const QString quit = L10n::text(QStringLiteral("menu.quit"), QStringLiteral("Выйти"));
    // An empty display picks the body that names no display and fills %1 with the quit label.
    // Otherwise the display fills %1 and the quit label fills %2; for example, ":1" gives "on
    // display :1".
    const QString body =
        display.isEmpty()
            ? L10n::format(QStringLiteral("app.otherSession.body"),
                           QStringLiteral("Он запущен в другом сеансе этого пользователя, поэтому "
                                          "здесь не открывается: Quillmere работает только в "
                                          "одном сеансе за раз. Чтобы пользоваться им здесь, "
                                          "закройте его в том сеансе (меню Quillmere → «%1») и "
                                          "запустите снова."),
                           {quit})
            : L10n::format(QStringLiteral("app.otherSession.bodyDisplay"),
                           QStringLiteral("Он запущен в другом сеансе этого пользователя, на "
                                          "дисплее %1, поэтому здесь не открывается: Quillmere "
                                          "работает только в одном сеансе за раз. Чтобы "
                                          "пользоваться им здесь, закройте его в том сеансе "
                                          "(меню Quillmere → «%2») и запустите снова."),
                           {display, quit});
    return {
        L10n::text(QStringLiteral("app.otherSession.title"),
                   QStringLiteral("Quillmere уже работает в другом сеансе")),
        body,
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

} // namespace quillmere
