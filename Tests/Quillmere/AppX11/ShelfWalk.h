#pragma once

// The shelf's files tab in the real program and its file dialog, as the walk's shelf tests meet
// them.
#include "NotchCore/State/NotchPage.h"

#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::test {

class ShelfWalk : public WalkFixture {
protected:
    // In the open panel: the files tab's chip, the toolbar's "+", and the part under the toolbar
    // that shows the drop zone or the shelf's cards.
    static inline const QRect filesChip{32, 36, 66, 16};
    static constexpr QPoint addButton{421, 44};
    // Generous: the machine may be busy with other tests.
    static constexpr int pickTimeout = 20000;
    static constexpr quint32 returnKey = 0xff0d;

    // The file dialog: a window of the program besides the notch's, big enough to be one.
    std::optional<XDesktop::Window> dialog() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 300 && one.frame.height() >= 250;
        });
    }
    // Opens the panel by hovering the notch, on the shelf's files tab.
    void openShelfFiles() {
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, pickTimeout));
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, pickTimeout)) << "hover opens the panel";
        desktop.moveTo(notchOnScreen()->center());
        pumpFor(300);
        desktop.key(0x31 + pageIndex(NotchPage::shelf));
        pumpFor(800);
        clickPanel(filesChip.center());
        ASSERT_TRUE(pumpUntil([&] { return chipSelected(filesChip); }, pickTimeout))
            << "the files tab is not chosen";
        pumpFor(1200);
    }
    // What the panel shows under its toolbar.
    QImage shelfContent() {
        const QImage panel = notchImage();
        return panel.isNull() ? QImage() : panel.copy(QRect(24, 64, panel.width() - 48, 90));
    }
    // "+" on the files tab opens the dialog; the pointer then goes to the dialog's lower part,
    // away from the panel, which closes.
    void openDialogAndLeaveThePanel() {
        clickPanel(addButton);
        ASSERT_TRUE(pumpUntil([&] { return dialog().has_value(); }, pickTimeout))
            << "\"+\" opens no dialog\n"
            << app->output().toStdString();
        pumpFor(1000);
        const XDesktop::Window shown = *dialog();
        desktop.moveTo(QPoint(shown.frame.center().x(), shown.frame.bottom() - 24));
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, pickTimeout))
            << "the panel stays open with the pointer on the dialog";
        pumpFor(2000);
        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    }
    // Types `text` (Latin letters, digits and marks) where the keyboard is.
    void type(const QString& text) {
        for (const QChar c : text) {
            keyboard.tap(quint32(c.unicode()));
        }
        pumpFor(300);
    }

    XTestKeyboard keyboard;
};

} // namespace quillmere::test
