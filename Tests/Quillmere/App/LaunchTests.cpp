#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
    QTemporaryDir runtime;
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

INSTANTIATE_TEST_SUITE_P(Signals, Launch, ::testing::Values(SIGTERM, SIGINT));
