#pragma once

#include "ModelHarness.h"
#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::test {

// A model over fakes whose clock starts on Tuesday 2024-03-12 at 09:07 in the test zone
// (Europe/Moscow).
class ModelTest : public ::testing::Test, public ModelHarness {
protected:
    static Date at(int day, int hour, int minute = 0) {
        return LocalCalendar::current().date(2024, 3, day, hour, minute).value();
    }

    ModelTest() : ModelHarness(at(12, 9, 7)) {}
};

} // namespace quillmere::test
