// The real program follows a live change of the desktop's look in its menu: the page symbols
// are drawn again in the menu's new text colour, so none vanishes into the new background.
#include "NotchCore/Settings/Appearance.h"

#include "AppMenuRows.h"
#include "DBusMock.h"
#include "Pump.h"
#include "WalkFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int lookTimeout = 20000;
constexpr quint32 lookEscape = 0xff1b;

const QString lookPortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString lookPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString lookPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");

// The contrast, in lightness, of the page symbols with the menu behind them: the darkest and the
// lightest pixel of the symbols' column above the standby item's row, where only the page rows
// have anything in it.
struct SymbolColumn {
    int darkest = 255;
    int lightest = 0;

    static SymbolColumn read(const QImage& menu, int below) {
        SymbolColumn column;
        // Left of any item's text: the symbols sit in the menu's first 24 pixels or so.
        for (int y = 4; y < below && y < menu.height(); ++y) {
            for (int x = 6; x < 22 && x < menu.width(); ++x) {
                const int lightness = QColor(menu.pixel(x, y)).lightness();
                column.darkest = std::min(column.darkest, lightness);
                column.lightest = std::max(column.lightest, lightness);
            }
        }
        return column;
    }
};

class LookChangeMenuAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        process.setSetting(Appearance::Keys::theme, QStringLiteral("system"));
        // The desktop's settings portal: dark at the start, light later by its change signal.
        portal = std::make_unique<DBusMock>(
            world.sessionBus().address(),
            DBusMock::Object{lookPortalName, lookPortalPath, lookPortalSettings});
        ASSERT_TRUE(portal->isRunning()) << portal->error().toStdString();
        const QDBusMessage added = portal->control(
            lookPortalPath, QStringLiteral("AddMethod"),
            {lookPortalSettings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
             QStringLiteral("ret = dbus.UInt32(1, variant_level=2)")});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }

    void emitLight() {
        const QDBusMessage sent = portal->control(
            lookPortalPath, QStringLiteral("EmitSignal"),
            {lookPortalSettings, QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
             QVariantList{QStringLiteral("org.freedesktop.appearance"),
                          QStringLiteral("color-scheme"), QVariant::fromValue(2u)}});
        ASSERT_EQ(sent.type(), QDBusMessage::ReplyMessage) << sent.errorMessage().toStdString();
    }

    std::optional<XDesktop::Window> menuWindow() {
        for (const XDesktop::Window& one : desktop.windowsOf(app->pid())) {
            if (one.viewable && one.id != notchId && one.frame.width() >= 150 &&
                one.frame.height() >= 200) {
                return one;
            }
        }
        return std::nullopt;
    }

    // Opens the menu over the open panel with the right button; its picture once its rows show,
    // and the symbols' column in it. Closes it again.
    std::optional<SymbolColumn> menuSymbols(const QString& name) {
        desktop.moveTo(notchCentre());
        if (!pumpUntil([&] { return isOpen(); }, lookTimeout)) {
            ADD_FAILURE() << name.toStdString() << ": the panel did not open";
            return std::nullopt;
        }
        desktop.moveTo(notchOnScreen()->center());
        pumpFor(300);
        desktop.click(3);
        if (!pumpUntil([&] { return menuWindow().has_value(); }, lookTimeout)) {
            ADD_FAILURE() << name.toStdString() << ": no menu";
            return std::nullopt;
        }
        const XDesktop::Window menu = *menuWindow();
        QImage image;
        std::optional<AppMenuRows> rows;
        pumpUntil(
            [&] {
                image = desktop.grabWindow(menu.id, QRect(QPoint(0, 0), menu.frame.size()));
                rows = AppMenuRows::read(image);
                return rows.has_value();
            },
            lookTimeout);
        keepPicture(image, QStringLiteral("look-change-%1").arg(name));
        desktop.key(lookEscape);
        pumpUntil([&] { return !menuWindow().has_value(); }, lookTimeout);
        if (!rows) {
            ADD_FAILURE() << name.toStdString() << ": the menu never showed its separators";
            return std::nullopt;
        }
        // Up to the separator above the standby item: half a row above its middle.
        const int pagesEnd = rows->standby - (rows->settings - rows->standby) / 2 - 2;
        return SymbolColumn::read(image, pagesEnd);
    }

    std::unique_ptr<DBusMock> portal;
};

} // namespace

TEST_F(LookChangeMenuAppX11, MenuSymbolsFollowALiveChangeOfLook) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(app->waitForOutput("Тёмное оформление: по настройке портала рабочего стола"))
        << app->output().toStdString();

    // Dark: light symbols on the dark menu.
    const auto dark = menuSymbols(QStringLiteral("dark"));
    ASSERT_TRUE(dark.has_value());
    EXPECT_LT(dark->darkest, 60) << "the dark menu's background";
    EXPECT_GT(dark->lightest, 170) << "light symbols on the dark menu";

    // The desktop turns light while the program runs; the menu opened after it has dark
    // symbols on its light background.
    emitLight();
    desktop.moveTo(away());
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, lookTimeout));
    pumpFor(500);
    const auto light = menuSymbols(QStringLiteral("light"));
    ASSERT_TRUE(light.has_value());
    EXPECT_GT(light->lightest, 200) << "the light menu's background";
    EXPECT_LT(light->darkest, 90) << "dark symbols on the light menu";
    EXPECT_TRUE(app->isRunning()) << app->output().toStdString();
}
