/*
 * Checks that asking a settings window to reveal the hot-key field scrolls to it, keeps it inside
 * the viewport and focuses it, whether the window is new or already open on another section. A
 * fresh controller's result sets the expected scroll position. Then windows opened on two
 * different tabs are made visible before showHotKey is called on them, and their results are
 * compared with the fresh one.
 */
#include "SettingsTesting.h"

#include "NotchUI/Settings/HotKeyField.h"
#include "NotchUI/Settings/NavigationSection.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class HotKeyRevealTest : public testing::Test, protected SettingsFixture {};

// Where the hot-key field lies in the scroll area's viewport, and the scroll position.
struct RevealedField {
    int scrolled = 0;
    QRect field;
    QRect viewport;
    bool focused = false;
};

// Returns an all-default value when the shown section is not a NavigationSection. A wrong section
// then fails on the scroll and focus checks instead of dereferencing a missing field.
RevealedField revealedField(SettingsWindowController& controller) {
    auto* section = qobject_cast<NavigationSection*>(controller.view()->section());
    if (!section) {
        return {};
    }
    HotKeyField* field = section->panelField();
    QScrollArea* scroll = controller.view()->scrollArea();
    // The field's origin is mapped into viewport coordinates, so its rectangle can be tested for
    // containment against the viewport's own rect.
    return {scroll->verticalScrollBar()->value(),
            QRect(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size()),
            scroll->viewport()->rect(), controller.window()->focusWidget() == field};
}

} // namespace

TEST_F(HotKeyRevealTest, TheFieldIsScrolledToAlsoInAWindowAlreadyOpen) {
    // Whichever section the open window shows, the choice lands on the field as in a fresh one.
    SettingsWindowController fresh(harness.model, preferences, actions, environment);
    fresh.showHotKey();
    const RevealedField expected = revealedField(fresh);
    // A nonzero expected scroll keeps the comparison below meaningful; with zero, a window that
    // never scrolled would match as well.
    ASSERT_GT(expected.scrolled, 0);
    fresh.close();

    for (const SettingsTab tab : {SettingsTab::general, SettingsTab::navigation}) {
        SettingsWindowController controller(harness.model, preferences, actions, environment);
        controller.show(tab);
        QCoreApplication::processEvents();
        ASSERT_TRUE(controller.window()->isVisible());
        controller.showHotKey();
        const RevealedField shown = revealedField(controller);
        EXPECT_EQ(shown.scrolled, expected.scrolled) << int(tab);
        EXPECT_TRUE(shown.viewport.contains(shown.field))
            << int(tab) << ": field at " << shown.field.y() << ", view " << shown.viewport.height();
        EXPECT_TRUE(shown.focused) << int(tab);
        controller.close();
    }
}
