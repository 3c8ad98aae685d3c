// The real program killed with SIGKILL while it writes its settings file again and again (the
// settings window is moved, and it keeps its frame) leaves the file as one whole write: the keys
// it had and a frame, never an empty or cut file. The next start removes the temporary files of
// a cut-off write, and only those.
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "FileBytes.h"
#include "ProgramOnPrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString crashFrameKey = QStringLiteral("NSWindow Frame QuillmereSettings");

void crashTouch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("left over");
}

// The name the program's safe writer gives a temporary file of `path`.
QString crashTemporary(const QString& path, const char* random) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".quillmere-") +
           QLatin1String(random);
}

} // namespace

TEST(SettingsCrashAppX11, KilledWhileWritingLeavesAWholeFileAndTheNextStartTidiesUp) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    const QString file = program.settingsWithATheme();
    const QString autostart =
        app.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/autostart");
    auto* random = QRandomGenerator::global();

    QSet<QString> keys;
    for (const QString& key : SettingsDefaultsStore(file).keys()) {
        keys.insert(key);
    }
    for (int round = 0; round < 6; ++round) {
        const bool last = round == 5;
        if (last) {
            // Temporary files of writes cut off before, and the user's own copies.
            ASSERT_TRUE(QDir().mkpath(autostart));
            crashTouch(crashTemporary(file, "QwErTy"));
            crashTouch(file + QStringLiteral(".QwErTy"));
            crashTouch(file + QStringLiteral(".backup"));
            crashTouch(file + QStringLiteral(".before"));
            crashTouch(file + QStringLiteral(".orig"));
            crashTouch(file + QStringLiteral("~"));
            crashTouch(crashTemporary(autostart + QStringLiteral("/quillmere.desktop"), "AbCdEf"));
            crashTouch(autostart + QStringLiteral("/quillmere.desktop.AbCdEf"));
            crashTouch(crashTemporary(autostart + QStringLiteral("/other.desktop"), "AbCdEf"));
        }
        ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
        const std::optional<XDesktop::Window> window = program.waitForSettingsWindow();
        ASSERT_TRUE(window.has_value()) << "round " << round << ": no settings window\n"
                                        << app.output().toStdString();
        if (last) {
            EXPECT_FALSE(QFileInfo::exists(crashTemporary(file, "QwErTy")));
            EXPECT_FALSE(QFileInfo::exists(
                crashTemporary(autostart + QStringLiteral("/quillmere.desktop"), "AbCdEf")));
            for (const QString& kept :
                 {file + QStringLiteral(".QwErTy"), file + QStringLiteral(".backup"),
                  file + QStringLiteral(".before"), file + QStringLiteral(".orig"),
                  file + QStringLiteral("~"),
                  autostart + QStringLiteral("/quillmere.desktop.AbCdEf"),
                  crashTemporary(autostart + QStringLiteral("/other.desktop"), "AbCdEf")}) {
                EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
            }
        }

        // Moves the window step by step: each move is a frame to keep, so writes follow one
        // another. The kill comes at a random moment after the first of them reached the file.
        const QByteArray before = fileBytes(file);
        int step = 0;
        const auto move = [&] {
            ++step;
            program.desktop.moveWindow(window->id, QPoint(100 + step % 200, 80 + step % 97));
        };
        ASSERT_TRUE(pumpUntil(
            [&] {
                move();
                return fileBytes(file) != before;
            },
            startTimeout))
            << "round " << round << ": the frame was never written\n"
            << app.output().toStdString();
        const int moves = 5 + int(random->bounded(60));
        for (int i = 0; i < moves; ++i) {
            move();
            pumpFor(int(random->bounded(4)));
        }
        app.signal(SIGKILL);
        ASSERT_TRUE(app.waitForExit(30000));

        // One whole write: it reads, holds every key it held before with a frame, and is the
        // text those values make, to its last byte.
        const QByteArray text = fileBytes(file);
        ASSERT_FALSE(text.isEmpty()) << "round " << round;
        SettingsDefaultsStore stored(file);
        QMap<QString, QVariant> values;
        for (const QString& key : stored.keys()) {
            values.insert(key, stored.value(key));
        }
        for (const QString& key : std::as_const(keys)) {
            EXPECT_TRUE(values.contains(key))
                << "round " << round << ": " << key.toStdString() << " lost\n"
                << text.constData();
        }
        const QStringList frame =
            stored.stringValue(crashFrameKey).value_or(QString()).split(QLatin1Char(' '));
        EXPECT_EQ(frame.size(), 4) << "round " << round << "\n" << text.constData();
        EXPECT_EQ(IniText::write(values), text) << "round " << round;
        for (const QString& key : values.keys()) {
            keys.insert(key);
        }
    }
}
