#pragma once

// For the tests of the instance's socket: a runtime folder of the test's own, as a session gives
// it (closed to others), named in XDG_RUNTIME_DIR while the test runs; short, so that the
// socket's path fits its address wherever the tests run.
#include "ShortSocketFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillmere::test {

class OwnRuntimeFolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    QString ownFolder() const { return runtime.path() + QStringLiteral("/quillmere"); }
    QString socketPath() const { return ownFolder() + QStringLiteral("/instance.socket"); }

    ShortSocketFolder runtime;
};

// Whether `spy` has seen `count` signals, or sees them soon.
inline bool reaches(QSignalSpy& spy, int count) {
    return QTest::qWaitFor([&] { return spy.count() >= count; }, 10000) && spy.count() == count;
}

} // namespace quillmere::test
