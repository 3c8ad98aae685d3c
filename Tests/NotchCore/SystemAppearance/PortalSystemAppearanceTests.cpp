// The desktop's dark flag from a portal on a private session bus, and the palette fallback.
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

#include <gtest/gtest.h>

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
    void startAppearance(DefaultsStore* remembered = nullptr) {
        appearance = std::make_unique<PortalSystemAppearance>(client, remembered);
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
    QDBusConnection client{QString()};
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<PortalSystemAppearance> appearance;

private:
    QByteArray previousAddress_;
    QPalette previousPalette_;
};

struct StartCase {
    const char* name;
    bool hasPortal;
    std::optional<QVariant> value;
    Shape shape;
    bool paletteDark;
    bool dark;
    Source source;
};

} // namespace

TEST_F(PortalAppearance, FirstReadingDecidesOrLeavesItToThePalette) {
    const QVariant darkValue = QVariant::fromValue(1u);
    const QVariant lightValue = QVariant::fromValue(2u);
    const QVariant none = QVariant::fromValue(0u);
    const StartCase cases[] = {
        {"dark", true, darkValue, Shape::nested, false, true, Source::portal},
        {"light", true, lightValue, Shape::nested, true, false, Source::portal},
        {"dark wrapped once", true, darkValue, Shape::single, false, true, Source::portal},
        {"dark from ReadOne", true, darkValue, Shape::readOneOnly, false, true, Source::portal},
        {"no preference, dark palette", true, none, Shape::nested, true, true, Source::palette},
        {"no preference, light palette", true, none, Shape::nested, false, false, Source::palette},
        {"signed number", true, QVariant::fromValue(1), Shape::nested, false, false,
         Source::palette},
        {"text", true, QVariant(QStringLiteral("dark")), Shape::nested, false, false,
         Source::palette},
        {"unknown number", true, QVariant::fromValue(7u), Shape::nested, true, true,
         Source::palette},
        {"setting not found", true, std::nullopt, Shape::nested, true, true, Source::palette},
        {"no portal, dark palette", false, std::nullopt, Shape::nested, true, true,
         Source::palette},
        {"no portal, light palette", false, std::nullopt, Shape::nested, false, false,
         Source::palette},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        setPaletteDark(c.paletteDark);
        if (c.hasPortal) {
            startPortal(c.value, c.shape);
        }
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

    // "No preference" hands the flag to the (light) palette.
    portal->sendChange(group, key, QVariant::fromValue(0u));
    settle();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(appearance->source(), Source::palette);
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

TEST_F(PortalAppearance, WithoutAPortalThePaletteIsFollowed) {
    startAppearanceAndRead();
    ASSERT_FALSE(appearance->isDark());
    QSignalSpy changed(appearance.get(), &SystemAppearance::isDarkChanged);

    setPaletteDark(true);
    EXPECT_TRUE(appearance->isDark());
    EXPECT_EQ(changed.count(), 1);

    // Another dark palette is no change.
    QGuiApplication::setPalette(paletteWithWindow(QColor(0x10, 0x10, 0x30)));
    EXPECT_EQ(changed.count(), 1);

    setPaletteDark(false);
    EXPECT_FALSE(appearance->isDark());
    EXPECT_EQ(changed.count(), 2);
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
    // The portal answers light after two seconds; until then the palette (dark) stands.
    setPaletteDark(true);
    startPortal(QVariant::fromValue(2u), Shape::nested, 2000);
    QElapsedTimer elapsed;
    elapsed.start();
    startAppearance();
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_TRUE(appearance->isReading());
    EXPECT_EQ(appearance->source(), Source::palette);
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

TEST_F(PortalAppearance, TheLastAnswerStandsUntilThePortalAnswersAndIsKept) {
    // The palette is light throughout.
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

TEST(PaletteDarkness, WindowColourDarkerThanMidGreyIsDark) {
    EXPECT_TRUE(PortalSystemAppearance::paletteIsDark(paletteWithWindow(Qt::black)));
    EXPECT_TRUE(PortalSystemAppearance::paletteIsDark(paletteWithWindow(QColor(0x7f, 0x7f, 0x7f))));
    EXPECT_FALSE(
        PortalSystemAppearance::paletteIsDark(paletteWithWindow(QColor(0x80, 0x80, 0x80))));
    EXPECT_FALSE(PortalSystemAppearance::paletteIsDark(paletteWithWindow(Qt::white)));
}
