#include "LinkedLibraries.h"
#include "ShortSocketFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString programPath() {
    // The program is built into the same folder as the tests.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/Quillmere");
}

} // namespace

class Launch : public ::testing::TestWithParam<int> {};

TEST_P(Launch, StartsAndQuitsCleanlyOnSignal) {
    // A runtime folder of its own, so that no other running instance answers for it.
    quillmere::test::ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(programPath(), {});
    ASSERT_TRUE(app.waitForStarted(5000)) << app.errorString().toStdString();

    QByteArray output;
    for (int i = 0; i < 100 && !output.contains("Quillmere запущен"); ++i) {
        app.waitForReadyRead(100);
        output += app.readAll();
    }
    ASSERT_TRUE(output.contains("Quillmere запущен")) << output.toStdString();
    ASSERT_EQ(app.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(app.processId()), GetParam());
    ASSERT_TRUE(app.waitForFinished(5000));
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(output.contains("Quillmere завершён")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, Launch, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// What the loader maps and searches before main(): the libraries in their search order.
TEST(ProgramLibraries, TheStartLoadsNoLaterFeaturesLibraryAndSearchesTheRuntimesFirst) {
    const QStringList order = quillmere::test::linkedLibraries(programPath());
    ASSERT_TRUE(order.contains(QStringLiteral("libQt6Widgets.so.6")))
        << order.join(' ').toStdString();

    // GIO is never loaded (the desktop's colour-scheme setting is read and written by a tool of
    // ours); the shelf opens libarchive when it first writes an archive, sound libpulse (and
    // libsndfile under it) when it first reaches the sound server.
    for (const char* later : {"libgio-2.0.so.0", "libgobject-2.0.so.0", "libarchive.so.13",
                              "libpulse.so.0", "libsndfile.so.1"}) {
        EXPECT_FALSE(order.contains(QLatin1String(later))) << later;
    }
    for (const QString& name : order) {
        EXPECT_FALSE(name.startsWith(QLatin1String("libpulsecommon"))) << name.toStdString();
    }
    // Every library's symbols are looked up in this order: the C and C++ runtimes and Qt first.
    const auto at = [&](const char* name) { return order.indexOf(QLatin1String(name)); };
    for (const char* module : {"libsqlite3.so.0", "libical.so.3"}) {
        SCOPED_TRACE(module);
        ASSERT_GE(at(module), 0);
        for (const char* first : {"libc.so.6", "libstdc++.so.6", "libQt6Core.so.6",
                                  "libQt6Gui.so.6", "libQt6Widgets.so.6"}) {
            EXPECT_LT(at(first), at(module)) << first;
        }
    }
}
