// The desktop entry and icon that `cmake --install` puts under a prefix: found by the desktop's
// application list, valid by the desktop's own checker, and starting the installed program, with
// an action that opens its settings.
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Group = QHash<QString, QString>;

// The groups of a desktop entry by name, each its keys (with their locale) and raw values.
QHash<QString, Group> readEntry(const QString& path) {
    QHash<QString, Group> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return groups;
    }
    QString current;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            groups[current];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            groups[current].insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return groups;
}

class DesktopEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(buildFolder() + QStringLiteral("/cmake_install.cmake")))
            << "not in a build tree: " << buildFolder().toStdString();
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("cmake")).isEmpty());
        ASSERT_TRUE(root.isValid());
    }

    // The test programs are built into <build>/bin.
    static QString buildFolder() {
        return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    }

    // Installs the desktop component under `prefix`; the output when that fails.
    static QString install(const QString& prefix) {
        QProcess cmake;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESTDIR"));
        cmake.setProcessEnvironment(environment);
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral("cmake"),
                    {QStringLiteral("--install"), buildFolder(), QStringLiteral("--component"),
                     QStringLiteral("desktop"), QStringLiteral("--prefix"), prefix});
        if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit ||
            cmake.exitCode() != 0) {
            return QStringLiteral("cmake --install failed: ") +
                   QString::fromLocal8Bit(cmake.readAll());
        }
        return {};
    }

    static QString validate(const QString& entry) {
        QProcess validator;
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(QStringLiteral("desktop-file-validate"), {entry});
        if (!validator.waitForFinished(60000)) {
            return QStringLiteral("desktop-file-validate did not run");
        }
        const QString output = QString::fromLocal8Bit(validator.readAll()).trimmed();
        if (validator.exitCode() != 0 || !output.isEmpty()) {
            return output.isEmpty() ? QStringLiteral("refused") : output;
        }
        return {};
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(DesktopEntry, InstallsAValidEntryAndItsIcon) {
    const QString prefix = root.path() + QStringLiteral("/usr");
    ASSERT_EQ(install(prefix), QString());

    const QString entry = prefix + QStringLiteral("/share/applications/quillmere.desktop");
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(validate(entry), QString());

    const QString icon =
        prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/quillmere.svg");
    ASSERT_TRUE(QFileInfo::exists(icon));
    QSvgRenderer svg(icon);
    EXPECT_TRUE(svg.isValid());
    EXPECT_EQ(svg.defaultSize().width(), svg.defaultSize().height()) << "icons are square";

    const QHash<QString, Group> groups = readEntry(entry);
    const Group main = groups.value(QStringLiteral("Desktop Entry"));
    const QString program = prefix + QStringLiteral("/bin/Quillmere");
    const QHash<QString, QString> expected{
        {"Type", "Application"},         {"Name", "Quillmere"},    {"Icon", "quillmere"},
        {"Exec", '"' + program + '"'},   {"TryExec", program},     {"Terminal", "false"},
        {"StartupWMClass", "Quillmere"}, {"Actions", "Settings;"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(main.value(it.key()), it.value()) << it.key().toStdString();
    }
    // Described in both languages of the interface.
    for (const char* key : {"GenericName", "Comment", "Keywords"}) {
        const QString name = QString::fromLatin1(key);
        EXPECT_FALSE(main.value(name).isEmpty()) << key;
        EXPECT_FALSE(main.value(name + QStringLiteral("[ru]")).isEmpty()) << key;
        EXPECT_NE(main.value(name), main.value(name + QStringLiteral("[ru]"))) << key;
    }
    EXPECT_TRUE(
        main.value(QStringLiteral("Categories")).split(QLatin1Char(';')).contains("Utility"));
    EXPECT_TRUE(main.contains(QStringLiteral("StartupNotify")));

    // The settings action reaches a running instance as a second start does: the same program
    // with the settings option.
    const Group settings = groups.value(QStringLiteral("Desktop Action Settings"));
    EXPECT_EQ(settings.value(QStringLiteral("Exec")),
              '"' + program + QStringLiteral("\" --settings"));
    EXPECT_EQ(settings.value(QStringLiteral("Name")), QStringLiteral("Settings"));
    EXPECT_EQ(settings.value(QStringLiteral("Name[ru]")), QStringLiteral("Настройки"));
}

// A prefix with characters the Exec key treats specially is quoted and escaped, so the entry
// still names the installed program.
TEST_F(DesktopEntry, ExecQuotesAnUnusualPrefix) {
    const QString prefix = root.path() + QStringLiteral("/my apps/100% \"q\" $x");
    ASSERT_EQ(install(prefix), QString());
    const QString entry = prefix + QStringLiteral("/share/applications/quillmere.desktop");
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(validate(entry), QString());
    const Group main = readEntry(entry).value(QStringLiteral("Desktop Entry"));
    // Inside the quotes " and $ take a backslash, which the value level doubles; % is doubled.
    const QString quoted =
        root.path() + QStringLiteral(R"(/my apps/100%% \\"q\\" \\$x/bin/Quillmere)");
    EXPECT_EQ(main.value(QStringLiteral("Exec")), '"' + quoted + '"');
    EXPECT_EQ(main.value(QStringLiteral("TryExec")), prefix + QStringLiteral("/bin/Quillmere"));
}
