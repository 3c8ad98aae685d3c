#include "NotchCore/System/ColorSchemeSetting.h"
#include "NotchCore/System/SystemAppearanceControl.h"

#include "CategoryLog.h"
#include "Settles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::settles;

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

// A stand-in for the colour-scheme tool that keeps the value in `file`: "get" takes the value
// first and answers `getDelay` seconds later, so a reading can be overtaken by a write.
bool writeSlowTool(const QString& path, const QString& file, double getDelay) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        return false;
    }
    script.write(QStringLiteral("#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "get) value=$(cat '%1'); sleep %2; echo \"$value\" ;;\n"
                                "set) echo \"$2\" > '%1'; echo \"$2\" ;;\n"
                                "*) exit 2 ;;\n"
                                "esac\n")
                     .arg(file)
                     .arg(getDelay)
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}

// The names of this process's threads and of the files it has mapped.
QStringList threadNames() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            names << QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    return names;
}

// Presses the switch and turns the event loop until it answers; the answer, none without one.
std::optional<bool> toggled(const SystemAppearanceControl& control) {
    std::optional<bool> answer;
    control.toggle([&answer](bool written) { answer = written; });
    settles([&answer] { return answer.has_value(); });
    return answer;
}

QString mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

} // namespace

// The setting is read and written by a tool of ours: GIO, the settings backend and their threads
// never come into the program, where a session bus that goes away would end it.
TEST_F(ThemeSwitch, ReadingAndWritingLoadNoSettingsLibraryIntoTheProgram) {
    ASSERT_TRUE(ColorSchemeSetting().write(true));
    EXPECT_EQ(ColorSchemeSetting().value(), QStringLiteral("prefer-dark"));
    ASSERT_TRUE(ColorSchemeSetting().write(false));
    const QString maps = mappedFiles();
    for (const char* library : {"libgio-2.0", "libgobject-2.0"}) {
        EXPECT_FALSE(maps.contains(QLatin1String(library))) << library;
    }
    const QStringList threads = threadNames();
    for (const char* thread : {"gdbus", "gmain", "dconf worker"}) {
        EXPECT_FALSE(threads.contains(QLatin1String(thread))) << thread;
    }
}

// The tile reads at every tick: the reading runs in the background and the last answer shows,
// so a change made elsewhere appears at a later reading.
TEST_F(ThemeSwitch, AChangeMadeElsewhereShowsAtALaterReading) {
    ASSERT_TRUE(ColorSchemeSetting().write(false));
    const SystemAppearanceControl control([] { return false; });
    EXPECT_FALSE(control.isDark());
    ASSERT_TRUE(ColorSchemeSetting().write(true));
    EXPECT_TRUE(settles([&] { return control.isDark(); }));
    ASSERT_TRUE(ColorSchemeSetting().write(false));
    EXPECT_TRUE(settles([&] { return !control.isDark(); }));
}

// A reading that took the value before a press answers after it: the press's look stays.
TEST_F(ThemeSwitch, AReadingOvertakenByAPressDoesNotUndoIt) {
    // The tool is written here and then run. A reading left from an earlier test that forks while
    // the script is open for writing holds it open in its child until that child runs its own
    // program, and running the script then fails with "text file busy": no reading may start a
    // child while the script is written.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QTemporaryDir folder;
    const QString value = folder.filePath(QStringLiteral("value"));
    const QString tool = folder.filePath(QStringLiteral("tool"));
    ASSERT_TRUE(writeSlowTool(tool, value, 0.5));
    QFile file(value);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("default\n");
    file.close();

    const SystemAppearanceControl control(
        [] { return false; },
        ColorSchemeSetting(ColorSchemeSetting::Store::desktop, std::nullopt, tool));
    EXPECT_FALSE(control.isDark()); // starts a reading, which takes "default"
    ASSERT_EQ(toggled(control), true);
    // The first reading answers (readings run on the shared pool), and no other one starts.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(control.isDark());
}

TEST_F(ThemeSwitch, WritesTheOppositeOfTheCurrentLook) {
    const SystemAppearanceControl control([] { return false; });
    EXPECT_FALSE(control.isDark());
    ASSERT_EQ(toggled(control), true);
    EXPECT_EQ(ColorSchemeSetting().value(), QStringLiteral("prefer-dark"));
    EXPECT_TRUE(keyFile().contains(QStringLiteral("color-scheme='prefer-dark'")));

    EXPECT_TRUE(control.isDark());
    ASSERT_EQ(toggled(control), true);
    EXPECT_EQ(ColorSchemeSetting().value(), QStringLiteral("default"));
    EXPECT_FALSE(control.isDark());
}

// The application's reader of the desktop's look may say otherwise than the setting (a portal, a
// theme name): each press still undoes the last, and the look shown is the setting's, whatever
// that reader says.
TEST_F(ThemeSwitch, EachPressUndoesTheLastWhateverTheDesktopReports) {
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "reported dark" : "reported light");
        ASSERT_TRUE(ColorSchemeSetting().write(false));
        const SystemAppearanceControl control([reported] { return reported; });
        QStringList written;
        QList<bool> shown;
        for (int press = 0; press < 4; ++press) {
            ASSERT_EQ(toggled(control), true);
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
        EXPECT_EQ(toggled(control), false) << c.name;
        EXPECT_EQ(log.messages(),
                  QStringList{"Тема не переключилась: " + QString::fromUtf8(c.reason)})
            << c.name;
    }
    // None of them reached the desktop's own setting.
    EXPECT_NE(ColorSchemeSetting().value(), QStringLiteral("prefer-dark"));
}

// A tool that does not answer holds up neither the press nor the event loop: the look shown
// changes when the setting was written, and a second press meanwhile starts no second write.
TEST_F(ThemeSwitch, ASlowToolKeepsNoOneWaiting) {
    // No reading of an earlier test may fork while the script is written (see above).
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QTemporaryDir folder;
    const QString value = folder.filePath(QStringLiteral("value"));
    const QString started = folder.filePath(QStringLiteral("started"));
    const QString release = folder.filePath(QStringLiteral("release"));
    const QString tool = folder.filePath(QStringLiteral("tool"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // "set" says it started, then waits until the test lets it go.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "get) cat '%1' ;;\n"
                                "set) : > '%2'; while [ ! -e '%3' ]; do sleep 0.01; done;\n"
                                "     echo \"$2\" > '%1'; echo \"$2\" ;;\n"
                                "*) exit 2 ;;\n"
                                "esac\n")
                     .arg(value, started, release)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    QFile file(value);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("default\n");
    file.close();

    const SystemAppearanceControl control(
        [] { return false; },
        ColorSchemeSetting(ColorSchemeSetting::Store::desktop, std::nullopt, tool));
    std::vector<bool> answers;
    control.toggle([&answers](bool written) { answers.push_back(written); });
    ASSERT_TRUE(settles([&] { return QFile::exists(started); })) << "the tool was never run";
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(settles([&turned] { return turned; }));
    EXPECT_TRUE(answers.empty()) << "answered before the tool";
    EXPECT_TRUE(control.isWriting());
    control.toggle([&answers](bool written) { answers.push_back(written); });
    EXPECT_EQ(answers, std::vector<bool>{false}) << "a press while one is written";

    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_TRUE(settles([&answers] { return answers.size() == 2; }))
        << "the tool's late answer was dropped";
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_FALSE(control.isWriting());
    EXPECT_TRUE(control.isDark());
}
