// The chain of calls a daemon's reading is made of, against an object on a private bus that holds
// every call until the test answers it, so the order of answers and cancels is the test's own.
#include "PrivateBus.h"

#include "NotchCore/System/BusReading.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

constexpr int readingDeadline = 30000;
const QString heldPath = QStringLiteral("/held");
const QString heldInterface = QStringLiteral("test.quillmere.Held");

// Answers nothing by itself: each call waits until `answer` replies to it. Calls arrive on the
// bus library's thread.
class HeldCalls final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QMutexLocker locker(&lock_);
        held_.append(message);
        return true;
    }
    qsizetype count() const {
        const QMutexLocker locker(&lock_);
        return held_.size();
    }
    void answer(QDBusConnection& connection, qsizetype index, const QString& text) {
        const QMutexLocker locker(&lock_);
        connection.send(held_[index].createReply(QVariantList{text}));
    }

private:
    mutable QMutex lock_;
    QList<QDBusMessage> held_;
};

class BusReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        server =
            QDBusConnection::connectToBus(bus.address(), "held-" + QUuid::createUuid().toString());
        client =
            QDBusConnection::connectToBus(bus.address(), "asker-" + QUuid::createUuid().toString());
        ASSERT_TRUE(server.isConnected() && client.isConnected());
        ASSERT_TRUE(server.registerVirtualObject(heldPath, &held));
    }
    void TearDown() override {
        server.unregisterObject(heldPath);
        QDBusConnection::disconnectFromBus(client.name());
        QDBusConnection::disconnectFromBus(server.name());
    }

    QDBusMessage call(const QString& text) const {
        QDBusMessage message = QDBusMessage::createMethodCall(server.baseService(), heldPath,
                                                              heldInterface, QStringLiteral("Ask"));
        message << text;
        return message;
    }
    bool holding(qsizetype calls) {
        return QTest::qWaitFor([this, calls] { return held.count() == calls; }, readingDeadline);
    }

    test::PrivateBus bus;
    HeldCalls held;
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
};

// The first reading's call is answered after it was cancelled, or after a second reading began
// over it: no one hears that answer, while the next call on the connection is heard.
TEST_F(BusReadingTest, AnAnswerOfAnEndedReadingIsDropped) {
    enum class End { cancelled, begunOver, cancelledAlone };
    for (const End end : {End::cancelled, End::begunOver, End::cancelledAlone}) {
        SCOPED_TRACE(int(end));
        BusReading reading(client, readingDeadline, [] {});
        BusReading other(client, readingDeadline, [] {});
        QStringList heard;
        const auto hear = [&heard](const QDBusMessage& reply) {
            heard.append(reply.arguments().value(0).toString());
        };
        const qsizetype before = held.count();
        reading.begin();
        reading.ask(call(QStringLiteral("first")), hear);
        ASSERT_TRUE(holding(before + 1));
        if (end != End::begunOver) {
            reading.cancel();
            EXPECT_FALSE(reading.isUnderWay());
        }
        BusReading& next = end == End::cancelledAlone ? other : reading;
        next.begin();
        next.ask(call(QStringLiteral("second")), hear);
        ASSERT_TRUE(holding(before + 2));

        // Answered in order from one connection: the first answer is in before the second.
        held.answer(server, before, QStringLiteral("one"));
        held.answer(server, before + 1, QStringLiteral("two"));
        ASSERT_TRUE(QTest::qWaitFor([&heard] { return !heard.isEmpty(); }, readingDeadline));
        EXPECT_EQ(heard, QStringList{QStringLiteral("two")});
    }
}

} // namespace

// Bookkeeping only: no call is sent.
TEST(BusReading, ReadingsAskedForDuringOneMakeOneMoreAfterIt) {
    BusReading reading(QDBusConnection(QString()), 1000, [] {});
    EXPECT_TRUE(reading.request()) << "nothing under way: begin now";
    reading.begin();
    EXPECT_FALSE(reading.request());
    EXPECT_FALSE(reading.request());
    EXPECT_TRUE(reading.finish(false)) << "asked for during the reading";
    reading.begin();
    EXPECT_FALSE(reading.finish(false)) << "asked for twice, read once more";

    reading.begin();
    EXPECT_FALSE(reading.request());
    reading.cancel();
    EXPECT_TRUE(reading.request());
    reading.begin();
    EXPECT_FALSE(reading.finish(false)) << "a cancel drops the reading due after it";
}

TEST(BusReading, ATimedOutReadingIsAskedAgainBackingOffToAMinute) {
    int retries = 0;
    BusReading reading(QDBusConnection(QString()), 1000, [&retries] { ++retries; });
    const QList<int> waits{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (const int wait : waits) {
        EXPECT_EQ(reading.retryMs(), wait);
        ASSERT_TRUE(reading.request());
        reading.begin();
        EXPECT_FALSE(reading.finish(true));
        EXPECT_TRUE(reading.isRetryWaiting());
    }
    ASSERT_TRUE(reading.request());
    EXPECT_FALSE(reading.isRetryWaiting()) << "a reading asked for replaces the retry";
    reading.begin();
    reading.finish(false);
    EXPECT_EQ(reading.retryMs(), 1000) << "an answer starts the back-off over";
    EXPECT_FALSE(reading.isRetryWaiting());

    // A reading asked for during one that timed out follows at once, and starts over too.
    reading.begin();
    reading.finish(true);
    reading.request();
    reading.begin();
    EXPECT_FALSE(reading.request());
    EXPECT_TRUE(reading.finish(true));
    EXPECT_FALSE(reading.isRetryWaiting());
    EXPECT_EQ(reading.retryMs(), 1000);

    reading.begin();
    reading.finish(true);
    reading.cancel();
    EXPECT_FALSE(reading.isRetryWaiting());
    EXPECT_EQ(reading.retryMs(), 1000);

    reading.begin();
    reading.finish(true);
    EXPECT_TRUE(QTest::qWaitFor([&retries] { return retries > 0; }, readingDeadline));
    EXPECT_EQ(retries, 1);
}
