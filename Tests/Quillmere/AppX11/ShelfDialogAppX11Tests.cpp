// The shelf's file dialog in the real program under a window manager (openbox), as a user meets
// it: a folder's name typed with Return opens the folder rather than adding it, sizes read as the
// shelf writes them, and while the dialog waits the notch still answers its menu and Ctrl+Q.
#include "NotchCore/Support/Format.h"

#include "AccessibleTree.h"
#include "ShelfWalk.h"

#include "Pump.h"
#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr quint32 controlKey = 0xffe3;
constexpr quint32 escapeKey = 0xff1b;
constexpr quint32 qKey = 0x71;

class ShelfDialogAppX11 : public ShelfWalk {
protected:
    bool managed() const override { return true; }

    // The dialog's cells as a screen reader reads them.
    void configure(AppProcess& started) override {
        launcher = std::make_unique<AccessibilityLauncher>(world.sessionBus().address());
        started.setVariable(QLatin1String(AccessibilityLauncher::alwaysOn), QStringLiteral("1"));
    }

    void SetUp() override {
        ShelfWalk::SetUp();
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << app->output().toStdString();
        notchId = notchWindow()->id;
    }

    QString home() const { return app->environment().value(QStringLiteral("HOME")); }

    std::unique_ptr<AccessibilityLauncher> launcher;

    // The menu the right button opens on the notch: a window that is neither the notch's nor
    // the dialog.
    std::optional<XDesktop::Window> menu(xcb_window_t dialogId) {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.id != dialogId && one.frame.width() >= 150 &&
                   one.frame.height() >= 200;
        });
    }
};

TEST_F(ShelfDialogAppX11, AFolderNameTypedWithReturnOpensTheFolderAndSizesReadAsTheShelfs) {
    ASSERT_TRUE(QDir(home()).mkpath(QStringLiteral("walk-folder")));
    QFile inside(home() + QStringLiteral("/walk-folder/inside.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("внутри\n");
    inside.close();

    // A size Qt alone would write in its own words ("1,21 КиБ").
    QFile sized(home() + QStringLiteral("/walk-sized.bin"));
    ASSERT_TRUE(sized.open(QIODevice::WriteOnly));
    sized.write(QByteArray(1234, 'x'));
    sized.close();

    ASSERT_NO_FATAL_FAILURE(openShelfFiles());
    const QImage empty = shelfContent();
    ASSERT_FALSE(empty.isNull());
    ASSERT_NO_FATAL_FAILURE(openDialogAndLeaveThePanel());
    ASSERT_TRUE(launcher && launcher->isRunning()) << launcher->error().toStdString();
    AccessibleTree tree(world.sessionBus().address(), app->pid());
    EXPECT_TRUE(
        pumpUntil([&] { return tree.named(Format::fileBytes(1234)).has_value(); }, pickTimeout))
        << "no cell reads " << Format::fileBytes(1234).toStdString() << " "
        << tree.error().toStdString();

    type(QStringLiteral("walk-folder"));
    keyboard.tap(returnKey);
    pumpFor(1500);
    ASSERT_TRUE(dialog().has_value()) << "the folder was added instead of opened\n"
                                      << app->output().toStdString();
    keepPicture(desktop.grab(dialog()->outer), QStringLiteral("shelf-dialog-in-folder"));

    // The file inside is the one the name field now names.
    type(QStringLiteral("inside.txt"));
    keyboard.tap(returnKey);
    ASSERT_TRUE(pumpUntil([&] { return !dialog().has_value(); }, pickTimeout))
        << "the dialog stays\n"
        << app->output().toStdString();
    pumpFor(1500);
    ASSERT_NO_FATAL_FAILURE(openShelfFiles());
    EXPECT_NE(shelfContent(), empty) << "the shelf shows no file";
    ASSERT_TRUE(app->isRunning());
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ShelfDialogAppX11, TheNotchAnswersItsMenuAndCtrlQWhileTheDialogIsOpen) {
    ASSERT_NO_FATAL_FAILURE(openShelfFiles());
    ASSERT_NO_FATAL_FAILURE(openDialogAndLeaveThePanel());
    const xcb_window_t dialogId = dialog()->id;

    // The right button on the notch opens its menu; Escape closes it.
    desktop.moveTo(notchCentre());
    pumpFor(300);
    desktop.click(3);
    ASSERT_TRUE(pumpUntil([&] { return menu(dialogId).has_value(); }, pickTimeout))
        << "no menu while the dialog is open\n"
        << app->output().toStdString();
    keyboard.tap(escapeKey);
    ASSERT_TRUE(pumpUntil([&] { return !menu(dialogId).has_value(); }, pickTimeout))
        << "the menu stays";

    // The open panel takes the quit key, and the program ends with the dialog open.
    desktop.moveTo(notchCentre());
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, pickTimeout)) << "hover opens the panel";
    desktop.moveTo(notchOnScreen()->center());
    ASSERT_TRUE(app->waitForOutput("Клавиши панели: занято", pickTimeout))
        << app->output().toStdString();
    pumpFor(300);
    ASSERT_TRUE(dialog().has_value());
    keyboard.tap(qKey, {controlKey});
    ASSERT_TRUE(app->waitForExit(pickTimeout)) << "Ctrl+Q leaves the program running\n"
                                               << app->output().toStdString();
    EXPECT_TRUE(app->exitedNormally());
    EXPECT_EQ(app->exitCode(), 0) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
