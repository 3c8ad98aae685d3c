#pragma once

#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsNote.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsStatusRow.h"

#include <functional>

namespace quillmere {

// The building blocks of every section of the settings and welcome windows, by the names the
// sections use. Texts are shown as given (already localized). Each returns a new widget that the
// caller places.
class SettingsBlocks {
public:
    static SettingsLabel* header(const QString& title) { return SettingsLabel::header(title); }
    static SettingsRowText* rowText(const QString& title, const QString& summary) {
        return new SettingsRowText(title, summary);
    }
    static SettingsCard* card() { return new SettingsCard; }
    static SettingsStatusRow* statusRow(const QString& symbol, SettingsStatusRow::ToneSource tone,
                                        const QString& text) {
        return new SettingsStatusRow(symbol, std::move(tone), text);
    }
    static SettingsStatusRow* statusRow(const QString& symbol, NotificationStatus::Tone tone,
                                        const QString& text) {
        return new SettingsStatusRow(symbol, tone, text);
    }
    static SettingsNote* note(const QString& text, const QString& action = {},
                              std::function<void()> perform = {}) {
        return new SettingsNote(text, action, std::move(perform));
    }
    static SettingsDivider* divider() { return new SettingsDivider(Qt::Horizontal); }
};

} // namespace quillmere
