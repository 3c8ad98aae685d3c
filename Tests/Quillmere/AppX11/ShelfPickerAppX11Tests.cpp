// The real program's shelf takes a file through its "+" and the file dialog, as a user adds one:
// the pointer goes from the open panel to the dialog, so the panel closes (and its page goes)
// while the dialog is open. The program lives on, the dialog stands clear of the notch's window,
// and the shelf holds the file; with a window manager (openbox) or without one.
#include "RectText.h"
#include "ShelfWalk.h"

#include "Pump.h"
#include "XDesktop.h"

#include <QFile>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The file the user picks, in the home folder the dialog opens on.
constexpr char pickedName[] = "walk-pick.txt";

class ShelfPickerAppX11 : public ShelfWalk, public ::testing::WithParamInterface<bool> {
protected:
    bool managed() const override { return GetParam(); }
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
    type(QLatin1String(pickedName));
    keyboard.tap(returnKey);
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
