// Starts racing each other in separate processes: exactly one becomes the first.
#include "Quillmere/SingleInstance.h"
#include "ShortSocketFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace quillmere;

namespace {

const char* const childSwitch = "QUILLMERE_TEST_CLAIM_CHILD";
const char* const startAtSwitch = "QUILLMERE_TEST_CLAIM_AT";
const char* const othersSwitch = "QUILLMERE_TEST_CLAIM_OTHERS";

// Run as a child, this program is one start: it claims before the test main runs, prints
// "first" or "second", and the first keeps listening until every other start has knocked.
const bool ranAsChild = [] {
    if (!qEnvironmentVariableIsSet(childSwitch)) {
        return false;
    }
    int argc = 1;
    char name[] = "claim";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // All starts wait for the same moment, so that they really race.
    const qint64 startAt = qEnvironmentVariable(startAtSwitch).toLongLong();
    const qint64 wait = startAt - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0) {
        QThread::msleep(static_cast<unsigned long>(wait));
    }
    bool first = false;
    {
        SingleInstance instance;
        first = instance.claim();
        std::fputs(first ? "first\n" : "second\n", stdout);
        std::fflush(stdout);
        if (first) {
            const int others = qEnvironmentVariable(othersSwitch).toInt();
            int knocks = 0;
            QObject::connect(&instance, &SingleInstance::showRequested, &app, [&] {
                if (++knocks >= others) {
                    QCoreApplication::quit();
                }
            });
            QTimer::singleShot(20000, &app, &QCoreApplication::quit);
            app.exec();
        }
    }
    std::_Exit(0);
}();

} // namespace

TEST(SingleInstanceRace, StartsAtTheSameMomentLeaveOneFirst) {
    quillmere::test::ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childSwitch), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    environment.insert(QString::fromLatin1(startAtSwitch),
                       QString::number(QDateTime::currentMSecsSinceEpoch() + 1500));

    const int count = 8;
    environment.insert(QString::fromLatin1(othersSwitch), QString::number(count - 1));

    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < count; ++i) {
        auto start = std::make_unique<QProcess>();
        start->setProcessEnvironment(environment);
        start->start(QCoreApplication::applicationFilePath(), {});
        starts.push_back(std::move(start));
    }
    int firsts = 0;
    int seconds = 0;
    for (auto& start : starts) {
        ASSERT_TRUE(start->waitForFinished(30000));
        const QByteArray said = start->readAllStandardOutput().trimmed();
        firsts += said == "first" ? 1 : 0;
        seconds += said == "second" ? 1 : 0;
    }
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(seconds, count - 1);
}
