/*
 * Checks the order Relaunch keeps: request() quits this instance and starts nothing, and only
 * finish() starts the program. Each accepted request starts exactly one program, and a program
 * that is empty or absent from disk is refused before any quit.
 */
#include "QtPrinters.h"

#include "Quillmere/Relaunch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

class RelaunchTest : public ::testing::Test {
protected:
    // The first callback records each started program and returns startWorks. The second counts
    // quits and notes whether anything had started by then.
    Relaunch relaunch{[this](const QString& program) {
                          started << program;
                          return startWorks;
                      },
                      [this] {
                          ++quits;
                          startedBeforeQuitEnded = !started.isEmpty();
                      }};
    QStringList started;
    bool startWorks = true;
    int quits = 0;
    bool startedBeforeQuitEnded = false;
};

TEST_F(RelaunchTest, QuitsFirstAndStartsTheNewInstanceAfterShutdown) {
    const QString program = Relaunch::currentProgram();
    ASSERT_TRUE(relaunch.request(program));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(startedBeforeQuitEnded);
    EXPECT_TRUE(started.isEmpty()) << "nothing starts while this instance still runs";

    EXPECT_TRUE(relaunch.finish());
    EXPECT_EQ(started, QStringList{program});
    EXPECT_FALSE(relaunch.finish()) << "one request, one start";
}

TEST_F(RelaunchTest, MissingProgramKeepsThisInstanceRunning) {
    QTemporaryDir folder;
    // Both an empty path and a never-created name inside an existing folder count as missing.
    for (const QString& program : {QString(), folder.filePath(QStringLiteral("gone"))}) {
        EXPECT_FALSE(relaunch.request(program));
    }
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(relaunch.finish());
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(RelaunchTest, NoRequestStartsNothing) {
    EXPECT_FALSE(relaunch.finish());
    EXPECT_TRUE(started.isEmpty());
}

} // namespace
