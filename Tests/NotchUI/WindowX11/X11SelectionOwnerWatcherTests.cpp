// The owner of a per-screen selection on a real X server, taken and given up by windows of
// another connection as a compositor or a tray would.
#include "NotchUI/X11/X11SelectionOwnerWatcher.h"

#include "X11DesktopStandIns.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere {
namespace {

// A name no desktop program owns, so the test's display may have anything else running.
const QByteArray ownerWatchPrefix = "_QUILLMERE_TEST_OWNED_S";

// Owns the selection from a connection of its own while it lives; gone with its connection.
struct SelectionOwnerStandIn {
    SelectionOwnerStandIn() {
        const xcb_atom_t selection =
            test::x11standins::internAtom(x11.connection, ownerWatchPrefix + "0");
        const xcb_window_t window = x11.makeWindow(QRect(0, 0, 1, 1));
        xcb_set_selection_owner(x11.connection, window, selection, XCB_CURRENT_TIME);
        x11.sync();
    }
    test::x11standins::OwnConnection x11;
};

// Waits for the next report; the deadline is generous, as the server answers at its own pace.
std::optional<bool> nextOwnerReport(QSignalSpy& changed) {
    if (changed.isEmpty() && !changed.wait(10000)) {
        return std::nullopt;
    }
    return changed.takeFirst().at(0).toBool();
}

TEST(X11SelectionOwnerWatcher, ReportsAnOwnerComingBeingReplacedAndGoing) {
    X11SelectionOwnerWatcher watcher(ownerWatchPrefix);
    QSignalSpy changed(&watcher, &X11SelectionOwnerWatcher::changed);
    EXPECT_FALSE(watcher.hasOwner());

    std::optional<SelectionOwnerStandIn> first(std::in_place);
    EXPECT_EQ(nextOwnerReport(changed), true);
    EXPECT_TRUE(watcher.hasOwner());

    // Another owner takes over: still owned, yet a change the user of the watcher must hear of.
    std::optional<SelectionOwnerStandIn> second(std::in_place);
    EXPECT_EQ(nextOwnerReport(changed), true);
    // The first owner's connection closing no longer concerns the selection; the second's does.
    first.reset();
    second.reset();
    EXPECT_EQ(nextOwnerReport(changed), false);
    EXPECT_FALSE(watcher.hasOwner());
}

TEST(X11SelectionOwnerWatcher, AnOwnerThereAtTheStartIsReadAtOnce) {
    SelectionOwnerStandIn owner;
    X11SelectionOwnerWatcher watcher(ownerWatchPrefix);
    EXPECT_TRUE(watcher.hasOwner());
}

} // namespace
} // namespace quillmere
