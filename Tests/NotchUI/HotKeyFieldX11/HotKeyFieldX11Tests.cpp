// The hot-key field on a real X server: keys come through XTest from a second connection, which
// also holds grabs of its own, as another program on the desktop would.
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"
#include "NotchUI/Input/MainMenu.h"
#include "NotchUI/Settings/HotKeyField.h"
#include "Settles.h"
#include "XTestKeyboard.h"

#include <QApplication>
#include <QBoxLayout>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::XTestKeyboard;

namespace {

constexpr quint32 controlSym = 0xffe3;
constexpr quint32 altSym = 0xffe9;
constexpr quint32 escapeSym = 0xff1b;

bool setLayouts(const QString& layouts) {
    return QProcess::execute(QStringLiteral("/usr/bin/setxkbmap"),
                             {QStringLiteral("-layout"), layouts}) == 0;
}

class HotKeyFieldX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        MainMenu::install(&window);
        auto* layout = new QVBoxLayout(&window);
        field =
            new HotKeyField({[this] { return stored; },
                             [this](const std::optional<HotKeyCombo>& combo) { stored = combo; }});
        layout->addWidget(field);
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(test::settles([this] { return window.isActiveWindow(); }));
    }
    void TearDown() override {
        field->cancel();
        setLayouts(QStringLiteral("us"));
    }

    // Starts recording and waits until the window holds the keyboard.
    void record() {
        field->click();
        ASSERT_TRUE(test::settles([this] { return !keyboard.canGrabKeyboard(); }));
    }
    bool recorded(const HotKeyCombo& combo) {
        return test::settles([&] { return stored == combo; });
    }

    XTestKeyboard keyboard;
    std::optional<HotKeyCombo> stored;
    QWidget window;
    HotKeyField* field = nullptr;
};

} // namespace

TEST_F(HotKeyFieldX11Test, RecordsAKeyAnotherClientGrabbed) {
    ASSERT_TRUE(keyboard.grabKey('k', 4 | 8)); // Control+Alt+K
    record();
    keyboard.tap('k', {controlSym, altSym});
    EXPECT_TRUE(recorded(HotKeyCombo{40, HotKeyCombo::control | HotKeyCombo::option}));
    EXPECT_FALSE(field->isRecording());
    // Recording over, the keyboard is free for others again.
    EXPECT_TRUE(test::settles([this] { return keyboard.canGrabKeyboard(); }));
}

TEST_F(HotKeyFieldX11Test, RecordsOurOwnPanelKeyInsteadOfFiringIt) {
    XcbHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
    int fired = 0;
    const HotKeyCombo panel{46, HotKeyCombo::control | HotKeyCombo::option}; // Ctrl+Alt+M
    ASSERT_TRUE(
        center.registerKey(panel.keyCode, panel.modifiers, [&fired] { ++fired; }).has_value());
    record();
    keyboard.tap('m', {controlSym, altSym});
    EXPECT_TRUE(recorded(panel));
    EXPECT_EQ(fired, 0);
}

TEST_F(HotKeyFieldX11Test, RussianLayoutRecordsTheLatinKey) {
    // Russian first: its letters are what the keys type now.
    ASSERT_TRUE(setLayouts(QStringLiteral("ru,us")));
    keyboard.reload();
    record();
    // The key that types "о" in Russian is the J key.
    keyboard.tap(0x6cf /* Cyrillic_o */, {controlSym, altSym});
    EXPECT_TRUE(recorded(HotKeyCombo{38, HotKeyCombo::control | HotKeyCombo::option}));
}

TEST_F(HotKeyFieldX11Test, WindowShortcutsAreRecorded) {
    record();
    keyboard.tap('w', {controlSym});
    EXPECT_TRUE(recorded(HotKeyCombo{13, HotKeyCombo::control}));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(HotKeyFieldX11Test, EscapeAndFocusLossGiveTheKeyboardBack) {
    record();
    keyboard.tap(escapeSym);
    EXPECT_TRUE(test::settles([this] { return !field->isRecording(); }));
    EXPECT_TRUE(test::settles([this] { return keyboard.canGrabKeyboard(); }));
    EXPECT_FALSE(stored.has_value());

    record();
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(test::settles([this] { return !field->isRecording(); }));
    EXPECT_TRUE(test::settles([this] { return keyboard.canGrabKeyboard(); }));
}
