/*
 * Turns the command-line arguments Qt leaves into a request for the running instance, or into a
 * localized usage text naming the first argument not understood.
 */
#include "Quillmere/LaunchArguments.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

std::variant<SingleInstance::Request, QString>
LaunchArguments::parse(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return SingleInstance::Request::showPanel;
    }
    if (arguments == QStringList{settingsOption}) {
        return SingleInstance::Request::showSettings;
    }
    // Here "--settings" first means more arguments follow, so at(1) exists: {"--settings", "-v"}
    // reports "-v".
    const QString& unknown =
        arguments.constFirst() == settingsOption ? arguments.at(1) : arguments.constFirst();
    return L10n::format(QStringLiteral("app.arguments.unknown"),
                        QStringLiteral("Quillmere: непонятный аргумент «%1».\n"
                                       "Запуск: Quillmere [--settings]\n"
                                       "  --settings  открыть окно настроек"),
                        {unknown});
}

} // namespace quillmere
