// The hot-key field on a real X server: keys come through XTest from a second connection, which
// also holds grabs of its own, as another program on the desktop would.
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"
#include "NotchUI/Input/MainMenu.h"
#include "NotchUI/Settings/HotKeyField.h"

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

using namespace quillmere;

namespace {

constexpr quint32 controlSym = 0xffe3;
constexpr quint32 altSym = 0xffe9;
constexpr quint32 escapeSym = 0xff1b;

class OtherClient {
public:
    OtherClient() {
        connection = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        symbols = xcb_key_symbols_alloc(connection);
    }
    ~OtherClient() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
    }
    // Reads the keymap again (after a layout change).
    void reload() {
        xcb_key_symbols_free(symbols);
        symbols = xcb_key_symbols_alloc(connection);
    }
    // The keyboard's code for the key that carries `keysym` in any group.
    xcb_keycode_t code(quint32 keysym) const {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(quint8 type, xcb_keycode_t code) {
        xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    void tap(quint32 keysym, std::initializer_list<quint32> modifiers = {}) {
        for (quint32 m : modifiers) {
            send(XCB_KEY_PRESS, code(m));
        }
        send(XCB_KEY_PRESS, code(keysym));
        send(XCB_KEY_RELEASE, code(keysym));
        for (quint32 m : modifiers) {
            send(XCB_KEY_RELEASE, code(m));
        }
        sync();
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    bool grabKey(quint32 keysym, quint16 mask) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, mask, code(keysym),
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    // Whether this client can take the whole keyboard now; gives it back at once.
    bool canGrabKeyboard() {
        auto* reply =
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (ok) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            sync();
        }
        return ok;
    }

    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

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
        ASSERT_TRUE(pumpUntil([this] { return window.isActiveWindow(); }));
    }
    void TearDown() override {
        field->cancel();
        setLayouts(QStringLiteral("us"));
    }

    // Starts recording and waits until the window holds the keyboard.
    void record() {
        field->click();
        ASSERT_TRUE(pumpUntil([this] { return !keyboard.canGrabKeyboard(); }));
    }
    bool recorded(const HotKeyCombo& combo) {
        return pumpUntil([&] { return stored == combo; });
    }

    OtherClient keyboard;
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
    EXPECT_TRUE(pumpUntil([this] { return keyboard.canGrabKeyboard(); }));
}

TEST_F(HotKeyFieldX11Test, RecordsOurOwnPanelKeyInsteadOfFiringIt) {
    XcbHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
    int fired = 0;
    const HotKeyCombo panel{46, HotKeyCombo::control | HotKeyCombo::option}; // ⌃⌥M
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
    EXPECT_TRUE(pumpUntil([this] { return !field->isRecording(); }));
    EXPECT_TRUE(pumpUntil([this] { return keyboard.canGrabKeyboard(); }));
    EXPECT_FALSE(stored.has_value());

    record();
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(pumpUntil([this] { return !field->isRecording(); }));
    EXPECT_TRUE(pumpUntil([this] { return keyboard.canGrabKeyboard(); }));
}
