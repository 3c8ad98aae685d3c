// The real program's shelf takes a file through its "+" and the file dialog, as a user adds one:
// the pointer goes from the open panel to the dialog, so the panel closes (and its page goes)
// while the dialog is open. The program lives on, the dialog stands clear of the notch's window,
// and the shelf holds the file; with a window manager (openbox) or without one.
#include "NotchCore/State/NotchPage.h"
#include "RectText.h"

#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QFile>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Keysyms.
constexpr quint32 pickReturn = 0xff0d;
// The file the user picks, in the home folder the dialog opens on.
constexpr char pickedName[] = "walk-pick.txt";
// In the open panel: the files tab's chip, the toolbar's "+", and the part under the toolbar
// that shows the drop zone or the shelf's cards.
const QRect filesChip(32, 36, 66, 16);
const QPoint addButton(421, 44);
// Generous: the machine may be busy with other tests.
constexpr int pickTimeout = 20000;

class ShelfPickerAppX11 : public WalkFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool managed() const override { return GetParam(); }

    // The file dialog: a window of the program besides the notch's, big enough to be one.
    std::optional<XDesktop::Window> dialog() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 300 && one.frame.height() >= 250;
        });
    }
    // Opens the panel by hovering the notch, on the shelf's files tab.
    void openShelfFiles() {
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, pickTimeout));
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, pickTimeout)) << "hover opens the panel";
        desktop.moveTo(notchOnScreen()->center());
        pumpFor(300);
        desktop.key(0x31 + pageIndex(NotchPage::shelf));
        pumpFor(800);
        clickPanel(filesChip.center());
        ASSERT_TRUE(pumpUntil([&] { return chipSelected(filesChip); }, pickTimeout))
            << "the files tab is not chosen";
        pumpFor(1200);
    }
    // What the panel shows under its toolbar.
    QImage shelfContent() {
        const QImage panel = notchImage();
        return panel.isNull() ? QImage() : panel.copy(QRect(24, 64, panel.width() - 48, 90));
    }

    XTestKeyboard keyboard;
};

TEST_P(ShelfPickerAppX11, AFileAddedThroughTheDialogWhileThePanelClosesReachesTheShelf) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    const QString home = app->environment().value(QStringLiteral("HOME"));
    QFile picked(home + QLatin1Char('/') + QLatin1String(pickedName));
    ASSERT_TRUE(picked.open(QIODevice::WriteOnly));
    picked.write("с прогулки\n");
    picked.close();

    ASSERT_NO_FATAL_FAILURE(openShelfFiles());
    const QImage empty = shelfContent();
    ASSERT_FALSE(empty.isNull());
    keepPicture(notchImage(), QStringLiteral("shelf-pick-before"));

    clickPanel(addButton);
    ASSERT_TRUE(pumpUntil([&] { return dialog().has_value(); }, pickTimeout))
        << "\"+\" opens no dialog\n"
        << app->output().toStdString();
    pumpFor(1000);
    const XDesktop::Window shown = *dialog();
    const QRect notch = notchWindow()->frame;
    EXPECT_FALSE(shown.outer.intersects(notch))
        << "the dialog " << rectText(shown.outer) << " lies under the notch's window "
        << rectText(notch);
    keepPicture(desktop.grab(QRect(QPoint(), desktop.screenSize())),
                QStringLiteral("shelf-pick-dialog-%1")
                    .arg(GetParam() ? QStringLiteral("openbox") : QStringLiteral("bare")));

    // The pointer goes to the dialog's lower part, away from the panel: the panel closes and
    // lets its page go.
    desktop.moveTo(QPoint(shown.frame.center().x(), shown.frame.bottom() - 24));
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, pickTimeout))
        << "the panel stays open with the pointer on the dialog";
    pumpFor(2000);
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();

    // The name typed into the dialog's name field, and Return opens it.
    for (const char* key = pickedName; *key != '\0'; ++key) {
        keyboard.tap(quint32(quint8(*key)));
    }
    pumpFor(300);
    keyboard.tap(pickReturn);
    ASSERT_TRUE(pumpUntil([&] { return !dialog().has_value(); }, pickTimeout))
        << "the dialog stays\n"
        << app->output().toStdString();
    pumpFor(1500);
    ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();

    // The shelf now shows a card where it showed the drop zone.
    ASSERT_NO_FATAL_FAILURE(openShelfFiles());
    keepPicture(notchImage(), QStringLiteral("shelf-pick-after"));
    EXPECT_NE(shelfContent(), empty) << "the shelf shows no file";
    ASSERT_TRUE(app->isRunning());
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, ShelfPickerAppX11, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "None";
                         });

} // namespace
