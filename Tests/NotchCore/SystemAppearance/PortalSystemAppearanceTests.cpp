// The desktop's dark flag from a portal on a private session bus, and the desktop's own
// preference where the portal gives none.
#include "FakeDesktopThemeName.h"
#include "FakePortal.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/PortalSystemAppearance.h"
#include "QtPrinters.h"
#include "Settles.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>

using namespace quillmere;
using namespace quillmere::test;
using Shape = FakePortal::Shape;
using Source = PortalSystemAppearance::Source;

namespace {

const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

QPalette paletteWithWindow(const QColor& color) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, color);
    return palette;
}

// A stand-in for the colour-scheme tool that answers `value` to "get".
bool writeSchemeTool(const QString& path, const QString& value) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        return false;
    }
    script.write(QStringLiteral("#!/bin/sh\n"
                                "[ \"$1\" = get ] || exit 2\n"
                                "echo '%1'\n")
                     .arg(value)
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}

class PortalAppearance : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon is needed";
        // Nothing here may reach the real session bus, whatever the code asks for.
        previousAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        previousPalette_ = QGuiApplication::palette();
        setPaletteDark(false);
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("appearance-client"));
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(tools.isValid());
        setDesktop(std::nullopt, std::nullopt);
    }
    void TearDown() override {
        appearance.reset();
        portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-client"));
        QGuiApplication::setPalette(previousPalette_);
        qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
    }

    void startPortal(std::optional<QVariant> value, Shape shape = Shape::nested, int stallMs = 0) {
        portal = std::make_unique<FakePortal>(bus.address(), std::move(value), shape, stallMs);
        ASSERT_TRUE(portal->isRegistered());
    }
    // What the desktop itself says: the GSettings key's value (none: unreadable) and the theme
    // name (none: not published).
    void setDesktop(std::optional<QString> setting, std::optional<QString> theme) {
        const QString tool = tools.filePath(QStringLiteral("scheme-%1").arg(++toolCount_));
        tool_ = tool;
        if (setting) {
            ASSERT_TRUE(writeSchemeTool(tool, *setting));
        }
        setting_ = ColorSchemeSetting(ColorSchemeSetting::Store::desktop, std::nullopt, tool);
        theme_ = std::move(theme);
    }
    // The desktop's key changes under the running appearance, as the theme switch changes it.
    // Written aside and renamed over, so a run of the tool under way never sees half a script.
    bool rewriteSetting(const QString& value) {
        const QString next = tool_ + QStringLiteral(".next");
        return writeSchemeTool(next, value) && ::rename(QFile::encodeName(next).constData(),
                                                        QFile::encodeName(tool_).constData()) == 0;
    }
    void startAppearance(DefaultsStore* remembered = nullptr) {
        auto themeName = std::make_unique<FakeDesktopThemeName>(theme_);
        themeName_ = themeName.get();
        appearance = std::make_unique<PortalSystemAppearance>(
            client, remembered, PortalSystemAppearance::Fallbacks{setting_, std::move(themeName)});
    }
    // Starts the appearance and waits for the portal's answer (or its absence).
    void startAppearanceAndRead(DefaultsStore* remembered = nullptr) {
        startAppearance(remembered);
        ASSERT_TRUE(settles([&] { return !appearance->isReading(); }));
    }

    static void setPaletteDark(bool dark) {
        QGuiApplication::setPalette(
            paletteWithWindow(dark ? QColor(0x20, 0x20, 0x20) : QColor(0xef, 0xef, 0xef)));
    }

    // A round trip to the portal on the appearance's own connection: every signal the portal
    // sent before it has reached this thread's queue once the answer is back.
    void settle() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("ReadOne"));
        call << group << key;
        client.call(call, QDBus::Block, 5000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    PrivateBus bus;
    QTemporaryDir tools;
    QDBusConnection client{QString()};
    // The appearance's theme name, while it lives.
    FakeDesktopThemeName* themeName_ = nullptr;
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<PortalSystemAppearance> appearance;

private:
    QByteArray previousAddress_;
    QPalette previousPalette_;
    ColorSchemeSetting setting_;
    QString tool_;
    std::optional<QString> theme_;
    int toolCount_ = 0;
};

struct StartCase {
    const char* name;
    bool hasPortal;
    std::optional<QVariant> value;
    Shape shape;
    // The GSettings key (none: unreadable) and the theme name (none: not published).
    std::optional<QString> setting;
    std::optional<QString> theme;
    bool dark;
    Source source;
};

} // namespace

// The portal decides where it states a preference; elsewhere the desktop's own setting, then its
// theme's name, else light. The program's palette, dark here throughout, never decides.
TEST_F(PortalAppearance, FirstReadingDecidesOrLeavesItToTheDesktop) {
    const QVariant darkValue = QVariant::fromValue(1u);
    const QVariant lightValue = QVariant::fromValue(2u);
    const QVariant none = QVariant::fromValue(0u);
    const QString preferDark = QStringLiteral("prefer-dark");
    const QString preferLight = QStringLiteral("prefer-light");
    const QString unset = QStringLiteral("default");
    const QString adwaita = QStringLiteral("Adwaita");
    const QString adwaitaDark = QStringLiteral("Adwaita-dark");
    const auto no = std::nullopt;
    const StartCase cases[] = {
        {"dark", true, darkValue, Shape::nested, preferLight, adwaita, true, Source::portal},
        {"light", true, lightValue, Shape::nested, preferDark, adwaitaDark, false, Source::portal},
        {"dark wrapped once", true, darkValue, Shape::single, no, no, true, Source::portal},
        {"dark from ReadOne", true, darkValue, Shape::readOneOnly, no, no, true, Source::portal},
        {"no preference, setting dark", true, none, Shape::nested, preferDark, no, true,
         Source::setting},
        {"no preference, nothing else", true, none, Shape::nested, no, no, false, Source::none},
        {"signed number", true, QVariant::fromValue(1), Shape::nested, no, no, false, Source::none},
        {"text", true, QVariant(QStringLiteral("dark")), Shape::nested, no, no, false,
         Source::none},
        {"unknown number, dark theme", true, QVariant::fromValue(7u), Shape::nested, no,
         adwaitaDark, true, Source::themeName},
        {"setting not found", true, std::nullopt, Shape::nested, preferDark, no, true,
         Source::setting},
        {"no portal, setting dark", false, no, Shape::nested, preferDark, adwaita, true,
         Source::setting},
        {"no portal, setting light", false, no, Shape::nested, preferLight, adwaitaDark, false,
         Source::setting},
        {"no portal, setting default, dark theme", false, no, Shape::nested, unset, adwaitaDark,
         true, Source::themeName},
        {"no portal, unreadable setting, dark theme", false, no, Shape::nested, no, adwaitaDark,
         true, Source::themeName},
        {"no portal, setting default, light theme", false, no, Shape::nested, unset, adwaita, false,
         Source::themeName},
        {"no portal, odd setting, theme in capitals", false, no, Shape::nested,
         QStringLiteral("purple"), QStringLiteral("Arc-Dark"), true, Source::themeName},
        {"no portal, dark word inside the name", false, no, Shape::nested, unset,
         QStringLiteral("Darkish-blue"), false, Source::themeName},
        {"nothing at all", false, no, Shape::nested, no, no, false, Source::none},
    };
    setPaletteDark(true);
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hasPortal) {
            startPortal(c.value, c.shape);
        }
        setDesktop(c.setting, c.theme);
        startAppearanceAndRead();
        EXPECT_EQ(appearance->isDark(), c.dark);
        EXPECT_EQ(appearance->source(), c.source);
        appearance.reset();
        portal.reset();
    }
}

TEST_F(PortalAppearance, ChangeSignalSwitchesTheFlagAndNotifiesOnce) {
    startPortal(QVariant::fromValue(2u));
    startAppearanceAndRead();
    ASSERT_FALSE(appearance->isDark());
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    portal->sendChange(group, key, QVariant::fromValue(1u));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance->isDark());

    // The same scheme again is no change.
    portal->sendChange(group, key, QVariant::fromValue(1u));
    settle();
    EXPECT_EQ(changed.count(), 1);

    // "No preference" hands the flag to the desktop, which says nothing: light.
    portal->sendChange(group, key, QVariant::fromValue(0u));
    settle();
    ASSERT_TRUE(settles([&] { return !appearance->isReading(); }));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(appearance->source(), Source::none);
}

TEST_F(PortalAppearance, UnrelatedOrMalformedChangesAreIgnored) {
    startPortal(QVariant::fromValue(2u));
    startAppearanceAndRead();
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    struct Ignored {
        const char* name;
        QString group;
        QString key;
        QVariant value;
    };
    const Ignored ignored[] = {
        {"other key", group, QStringLiteral("accent-color"), QVariant::fromValue(1u)},
        {"other group", QStringLiteral("org.gnome.desktop.interface"), key,
         QVariant::fromValue(1u)},
        {"text", group, key, QVariant(QStringLiteral("prefer-dark"))},
        {"signed number", group, key, QVariant::fromValue(1)},
        {"boolean", group, key, QVariant(true)},
        {"unknown number", group, key, QVariant::fromValue(9u)},
        {"list", group, key, QVariant(QStringList{QStringLiteral("1")})},
    };
    for (const Ignored& change : ignored) {
        SCOPED_TRACE(change.name);
        portal->sendChange(change.group, change.key, change.value);
        settle();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_FALSE(appearance->isDark());
        EXPECT_EQ(appearance->source(), Source::portal);
    }

    // The subscription still works after them.
    portal->sendChange(group, key, QVariant::fromValue(1u));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(appearance->isDark());
}

// Without a portal the theme's name is followed; the program's palette, which the program
// itself sets from this flag, is not.
TEST_F(PortalAppearance, WithoutAPortalTheThemeNameIsFollowedAndThePaletteIsNot) {
    setDesktop(QStringLiteral("default"), QStringLiteral("Adwaita"));
    startAppearanceAndRead();
    ASSERT_FALSE(appearance->isDark());
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    setPaletteDark(true);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(changed.count(), 0);

    themeName_->setThemeName(QStringLiteral("Adwaita-dark"));
    EXPECT_TRUE(appearance->isDark());
    EXPECT_EQ(changed.count(), 1);

    // Another dark theme is no change.
    themeName_->setThemeName(QStringLiteral("Yaru-dark"));
    EXPECT_EQ(changed.count(), 1);

    themeName_->setThemeName(std::nullopt);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(appearance->source(), Source::none);
    EXPECT_EQ(changed.count(), 2);
}

// Nothing announces the key the theme switch writes: without the portal's preference a recheck
// reads it again and the look follows; where the portal decides, it announces its own changes.
TEST_F(PortalAppearance, ARecheckReadsTheKeyAgainOnlyWhereThePortalDoesNotDecide) {
    setDesktop(QStringLiteral("default"), std::nullopt);
    startAppearanceAndRead();
    ASSERT_FALSE(appearance->isDark());
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    ASSERT_TRUE(rewriteSetting(QStringLiteral("prefer-dark")));
    appearance->recheck();
    ASSERT_TRUE(settles([&] { return appearance->isDark(); }));
    EXPECT_EQ(appearance->source(), Source::setting);
    EXPECT_EQ(changed.count(), 1);

    // A recheck during a reading is followed by another reading, which finds the newer value.
    ASSERT_TRUE(rewriteSetting(QStringLiteral("default")));
    appearance->recheck();
    ASSERT_TRUE(rewriteSetting(QStringLiteral("prefer-light")));
    appearance->recheck();
    ASSERT_TRUE(settles([&] { return !appearance->isDark() && !appearance->isReading(); }));
    EXPECT_EQ(changed.count(), 2);

    appearance.reset();
    startPortal(QVariant::fromValue(quint32(2)));
    setDesktop(QStringLiteral("default"), std::nullopt);
    startAppearanceAndRead();
    ASSERT_EQ(appearance->source(), Source::portal);
    ASSERT_TRUE(rewriteSetting(QStringLiteral("prefer-dark")));
    appearance->recheck();
    EXPECT_FALSE(appearance->isReading());
    EXPECT_FALSE(appearance->isDark());
}

TEST_F(PortalAppearance, PaletteChangesDoNotOverrideThePortal) {
    startPortal(QVariant::fromValue(1u));
    startAppearanceAndRead();
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    setPaletteDark(false);
    setPaletteDark(true);
    setPaletteDark(false);
    EXPECT_TRUE(appearance->isDark());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PortalAppearance, ASlowPortalDoesNotHoldTheStartBack) {
    // The portal answers light after two seconds; until then the theme's name (dark) stands.
    setDesktop(std::nullopt, QStringLiteral("Adwaita-dark"));
    startPortal(QVariant::fromValue(2u), Shape::nested, 2000);
    QElapsedTimer elapsed;
    elapsed.start();
    startAppearance();
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_TRUE(appearance->isReading());
    EXPECT_EQ(appearance->source(), Source::themeName);
    EXPECT_TRUE(appearance->isDark());

    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);
    ASSERT_TRUE(settles([&] { return !appearance->isReading(); }));
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(appearance->source(), Source::portal);
    EXPECT_EQ(changed.count(), 1);
}

struct RememberedCase {
    const char* name;
    // The answer remembered from the last run, none: nothing stored.
    std::optional<QString> stored;
    // The portal's answer now; none: no portal on the bus.
    std::optional<QVariant> answer;
    bool darkAtStart;
    bool darkAfterAnswer;
    int changes;
    std::optional<QString> storedAfter;
};

TEST_F(PortalAppearance, TheLastAnswerStandsUntilTheDesktopAnswersAndIsKept) {
    // The desktop says nothing besides the portal.
    const QString dark = QStringLiteral("dark");
    const QString light = QStringLiteral("light");
    const RememberedCase cases[] = {
        {"dark confirmed", dark, QVariant::fromValue(1u), true, true, 0, dark},
        {"light confirmed", light, QVariant::fromValue(2u), false, false, 0, light},
        {"dark then light", dark, QVariant::fromValue(2u), true, false, 1, light},
        {"nothing stored, dark", std::nullopt, QVariant::fromValue(1u), false, true, 1, dark},
        {"dark, then no preference", dark, QVariant::fromValue(0u), true, false, 1, std::nullopt},
        {"dark, then no portal", dark, std::nullopt, true, false, 1, std::nullopt},
        {"unreadable value stored", QStringLiteral("purple"), QVariant::fromValue(2u), false, false,
         0, light},
    };
    const QString storeKey = QLatin1String(PortalSystemAppearance::rememberedKey);
    for (const RememberedCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaultsStore store;
        if (c.stored) {
            store.setValue(storeKey, *c.stored);
        }
        if (c.answer) {
            startPortal(c.answer);
        }
        startAppearance(&store);
        EXPECT_EQ(appearance->isDark(), c.darkAtStart);
        QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);
        ASSERT_TRUE(settles([&] { return !appearance->isReading(); }));
        EXPECT_EQ(appearance->isDark(), c.darkAfterAnswer);
        EXPECT_EQ(changed.count(), c.changes);
        EXPECT_EQ(store.stringValue(storeKey), c.storedAfter);
        appearance.reset();
        portal.reset();
    }
}

TEST_F(PortalAppearance, AChangeDuringTheFirstReadingIsNotUndoneByItsAnswer) {
    // The portal answers light late; a change to dark is signalled before that answer arrives.
    startPortal(QVariant::fromValue(2u), Shape::nested, 1500);
    startAppearance();
    ASSERT_TRUE(appearance->isReading());
    portal->sendChange(group, key, QVariant::fromValue(1u));
    ASSERT_TRUE(settles([&] { return appearance->isDark(); }));
    // Long enough for the stalled answer to have come in.
    QElapsedTimer waited;
    waited.start();
    settles([&] { return waited.elapsed() > 2500; });
    EXPECT_TRUE(appearance->isDark());
}
