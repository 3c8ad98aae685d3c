// The dictation key of the real program pressed again without a speech model: the second press is
// answered like the first, in the notch and in the log, once the first answer has gone.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/System/HotKeyCombo.h"

#include "WalkFixture.h"
#include "XTestKeyboard.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Keysyms, and the virtual key code of D as the settings store keys.
constexpr quint32 againControl = 0xffe3;
constexpr quint32 againAlt = 0xffe9;
constexpr quint32 againKeyD = 0x64;
constexpr quint32 againCodeD = 2;
// Generous: the machine may be busy with other tests.
constexpr int againTimeout = 20000;

class DictationAgainAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        // Control+Alt+D for dictation; no speech model is there.
        process.setSetting(
            Appearance::Keys::voiceKey,
            HotKeyCombo{againCodeD, HotKeyCombo::control | HotKeyCombo::option}.storage());
    }

    int notchWidth() {
        const auto drawn = notchOnScreen();
        return drawn ? drawn->width() : -1;
    }
    qsizetype answersLogged() {
        return app->output().count("Диктовка не удалась: нет модели распознавания");
    }
    // Presses the key; whether the notch widens for the answer and the log gains its line.
    bool pressIsAnswered(int quietWidth, qsizetype logged) {
        keyboard.tap(againKeyD, {againControl, againAlt});
        return pumpUntil(
            [&] {
                const int width = notchWidth();
                return width > 0 && width != quietWidth && answersLogged() == logged + 1;
            },
            againTimeout);
    }

    XTestKeyboard keyboard;
};

} // namespace

TEST_F(DictationAgainAppX11, ASecondPressWithoutAModelIsAnsweredAgain) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    // The collapsed notch shows the playing track once the player has been read.
    ASSERT_TRUE(
        pumpUntil([&] { return app->output().contains("Трек: Прогулочная"); }, againTimeout))
        << app->output().toStdString();
    pumpFor(1500);
    const int quietWidth = notchWidth();
    ASSERT_GT(quietWidth, 0);

    ASSERT_TRUE(pressIsAnswered(quietWidth, 0)) << "the first press shows nothing\n"
                                                << app->output().toStdString();
    // The notice ends and the track comes back.
    ASSERT_TRUE(pumpUntil([&] { return notchWidth() == quietWidth; }, againTimeout))
        << "the answer never went";
    pumpFor(500);

    EXPECT_TRUE(pressIsAnswered(quietWidth, 1)) << "the second press shows nothing\n"
                                                << app->output().toStdString();
    ASSERT_TRUE(app->isRunning());
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
}
