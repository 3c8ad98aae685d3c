/*
 * Checks that the voice section's hot-key row summary with no key set points the user to the row's
 * own «Изменить» button instead of the settings, and that it starts with the combination's display
 * text once a key is set.
 */
#include "SettingsTesting.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/VoiceSection.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class VoiceSectionHotKeyTest : public testing::Test, protected SettingsFixture {};

} // namespace

TEST_F(VoiceSectionHotKeyTest, TheKeysRowPointsAtItsOwnButtonNotAtTheSettings) {
    // Clearing the key on the shared Appearance first keeps the unset wording independent of any
    // earlier test.
    Appearance::shared().setVoiceHotKey(std::nullopt);
    auto shown = view(SettingsTab::voice);
    auto* voice = qobject_cast<VoiceSection*>(shown->section());
    ASSERT_NE(voice, nullptr);
    const QString unset = voice->hotKeyRow()->text()->summary();
    EXPECT_FALSE(unset.contains(QStringLiteral("настройк"))) << unset.toStdString();
    EXPECT_TRUE(unset.contains(QStringLiteral("«Изменить»"))) << unset.toStdString();

    const HotKeyCombo combo{2, HotKeyCombo::control | HotKeyCombo::option};
    Appearance::shared().setVoiceHotKey(combo);
    // The same row pointer is read after the change, so the summary must follow Appearance without
    // rebuilding the view.
    EXPECT_TRUE(voice->hotKeyRow()->text()->summary().startsWith(combo.display()));
}
