#include "NotchCore/System/ColorSchemeSetting.h"
#include "NotchCore/System/SystemAppearanceControl.h"

#include "CategoryLog.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::CategoryLog;

namespace {

class ThemeSwitch : public ::testing::Test {
protected:
    // Every setting of this program goes to a key file under the test's own config folder.
    static void SetUpTestSuite() {
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qunsetenv("GSETTINGS_SCHEMA_DIR");
    }

    static QString keyFile() {
        QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + "/glib-2.0/settings/keyfile");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Compiled schemas in `folder`: the interface schema without the colour-scheme key.
bool compileSchemaWithoutKey(const QString& folder) {
    QFile xml(folder + "/org.gnome.desktop.interface.gschema.xml");
    if (!xml.open(QIODevice::WriteOnly)) {
        return false;
    }
    xml.write(
        "<schemalist>\n"
        "  <schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">\n"
        "    <key name=\"gtk-theme\" type=\"s\"><default>'Adwaita'</default></key>\n"
        "  </schema>\n"
        "</schemalist>\n");
    xml.close();
    return QProcess::execute(QStringLiteral("glib-compile-schemas"), {folder}) == 0;
}

} // namespace

TEST_F(ThemeSwitch, WritesTheOppositeOfTheCurrentLook) {
    const SystemAppearanceControl control([] { return false; });
    EXPECT_FALSE(control.isDark());
    ASSERT_TRUE(control.toggle());
    EXPECT_EQ(ColorSchemeSetting().value(), QStringLiteral("prefer-dark"));
    EXPECT_TRUE(keyFile().contains(QStringLiteral("color-scheme='prefer-dark'")));

    EXPECT_TRUE(control.isDark());
    ASSERT_TRUE(control.toggle());
    EXPECT_EQ(ColorSchemeSetting().value(), QStringLiteral("default"));
    EXPECT_FALSE(control.isDark());
}

// Where no portal answers, the application's reader of the desktop's look is the palette, which
// the setting does not move: each press still undoes the last, and the look shown is the
// setting's, whatever that reader says.
TEST_F(ThemeSwitch, EachPressUndoesTheLastWhateverTheDesktopReports) {
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "reported dark" : "reported light");
        ASSERT_TRUE(ColorSchemeSetting().write(false));
        const SystemAppearanceControl control([reported] { return reported; });
        QStringList written;
        QList<bool> shown;
        for (int press = 0; press < 4; ++press) {
            ASSERT_TRUE(control.toggle());
            written << ColorSchemeSetting().value().value_or(QString());
            shown << control.isDark();
        }
        EXPECT_EQ(written, (QStringList{"prefer-dark", "default", "prefer-dark", "default"}));
        EXPECT_EQ(shown, (QList<bool>{true, false, true, false}));
    }
}

// Only a setting that cannot be read leaves the look to the reader.
TEST_F(ThemeSwitch, WithoutTheSettingTheReaderDecides) {
    QTemporaryDir noSchemas;
    for (const bool reported : {false, true}) {
        const SystemAppearanceControl control(
            [reported] { return reported; },
            ColorSchemeSetting(ColorSchemeSetting::Store::desktop, noSchemas.path()));
        EXPECT_EQ(control.isDark(), reported);
    }
}

TEST_F(ThemeSwitch, ASettingThatWasNotWrittenIsNoSwitch) {
    QTemporaryDir noSchemas;
    QTemporaryDir withoutKey;
    ASSERT_TRUE(compileSchemaWithoutKey(withoutKey.path()));
    struct Case {
        const char* name;
        ColorSchemeSetting setting;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only store", ColorSchemeSetting(ColorSchemeSetting::Store::readOnly),
         "ключ color-scheme закрыт для записи"},
        {"no schema", ColorSchemeSetting(ColorSchemeSetting::Store::desktop, noSchemas.path()),
         "нет схемы org.gnome.desktop.interface"},
        {"no key", ColorSchemeSetting(ColorSchemeSetting::Store::desktop, withoutKey.path()),
         "в схеме нет ключа color-scheme"},
    };
    for (const Case& c : cases) {
        CategoryLog log("com.orvak.notch.system");
        const SystemAppearanceControl control([] { return false; }, c.setting);
        EXPECT_FALSE(control.toggle()) << c.name;
        EXPECT_EQ(log.messages(),
                  QStringList{"Тема не переключилась: " + QString::fromUtf8(c.reason)})
            << c.name;
    }
    // None of them reached the desktop's own setting.
    EXPECT_NE(ColorSchemeSetting().value(), QStringLiteral("prefer-dark"));
}
