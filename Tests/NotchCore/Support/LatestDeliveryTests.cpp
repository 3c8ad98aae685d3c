/*
 * Tests LatestDelivery<int>. post may be called from another thread, and a value still waiting is
 * replaced by the next one posted. Delivery to the callback happens when posted events are
 * processed for the context, at most once per value. Nothing is delivered once the context object
 * or the delivery itself is destroyed.
 */
#include "NotchCore/Support/LatestDelivery.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace quillmere;

TEST(LatestDelivery, ValuesPostedWhileOneWaitsReplaceIt) {
    QObject context;
    QList<int> delivered;
    auto delivery = LatestDelivery<int>::make(&context, [&](const int& v) { delivered << v; });
    std::thread producer([&] {
        for (int i = 1; i <= 10000; ++i) {
            delivery->post(i);
        }
    });
    producer.join();
    // The 10000 posts made before any event ran collapse into a single pending delivery, which
    // runs here.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, QList<int>{10000});

    delivery->post(7); // a new value after the last delivery gets its own
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, (QList<int>{10000, 7}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered.size(), 2) << "one delivery per value at most";
}

TEST(LatestDelivery, NothingArrivesOnceTheContextOrTheDeliveryIsGone) {
    QList<int> delivered;
    {
        auto context = std::make_unique<QObject>();
        auto delivery =
            LatestDelivery<int>::make(context.get(), [&](const int& v) { delivered << v; });
        delivery->post(1);
        // The context is destroyed before events are processed, so the pending value must never
        // reach the callback.
        context.reset();
        QCoreApplication::sendPostedEvents();
    }
    QObject context;
    auto delivery = LatestDelivery<int>::make(&context, [&](const int& v) { delivered << v; });
    delivery->post(2);
    delivery.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(delivered.isEmpty());
}
