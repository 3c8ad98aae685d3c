/*
 * Checks that ScreenControl::sleepDisplays returns false and logs its reason under the system
 * category, both for an X server without DPMS and for a null connection.
 */
#include "NotchCore/System/ScreenControl.h"

#include "CategoryLog.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillmere;
using quillmere::test::CategoryLog;

TEST(DisplaySleepX11, AServerWithoutPowerManagementRefuses) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0) << "no X display";
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (extension != nullptr && extension->present) {
        // GTEST_SKIP returns from the test body, so the connection is closed first or it would
        // leak.
        xcb_disconnect(connection);
        GTEST_SKIP() << "this X server has DPMS; the refusal needs one without it (Xvfb)";
    }
    // The log is opened before the call so that it captures the message the call writes.
    CategoryLog log("com.orvak.notch.system");
    EXPECT_FALSE(ScreenControl::sleepDisplays(connection));
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("Экраны не уснули: у X-сервера нет DPMS")});
    xcb_disconnect(connection);
}

TEST(DisplaySleepX11, NoConnectionRefuses) {
    CategoryLog log("com.orvak.notch.system");
    EXPECT_FALSE(ScreenControl::sleepDisplays(nullptr));
    EXPECT_EQ(log.count(QStringLiteral("нет X-сервера")), 1);
}
