/*
 * Builds the about alert: the name as title, a body of version and commit, the settings'
 * description and a localised line, and one close button, and hands it to an alert runner without
 * waiting for an answer.
 */
#include "Quillmere/AboutBox.h"

#include "NotchCore/Support/BuildInfo.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Settings/AboutSection.h"
#include "NotchUI/Settings/SettingsView.h"

namespace quillmere {

AlertContent AboutBox::content() {
    return {
        QStringLiteral("Quillmere"),
        SettingsView::versionLine(BuildInfo::version(), BuildInfo::commit()) +
            QStringLiteral("\n\n") + AboutSection::description() + QLatin1Char('\n') +
            L10n::text(QStringLiteral("about.body"),
                       QStringLiteral("Без аккаунтов. Всё остаётся у вас.")),
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

void AboutBox::run(AlertRunner& runner) {
    runner.run(content());
}

} // namespace quillmere
