/*
 * Drives the settings window through SettingsWindowController and SettingsView. Checks where the
 * window first appears, when a frame string stored under frameKey is restored or rejected, and
 * that a show on an open window keeps the frame but builds a fresh view. Also covers how far each
 * section scrolls, the look and opacity of the window and its confirmations under each theme,
 * sidebar switching and focus outlines, adopting the login item's state, and the unsaved banner
 * when the frame cannot be written. Several tests change the shared Appearance theme, speed or
 * darkness, and some save rendered snapshots.
 */
#include "../Design/OpaqueWindow.h"
#include "CategoryLog.h"
#include "QtPrinters.h"
#include "SettingsTesting.h"

#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Settings/HotKeyField.h"
#include "NotchUI/Settings/NavigationSection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class SettingsWindowTest : public testing::Test, protected SettingsFixture {
protected:
    std::unique_ptr<SettingsWindowController> makeController() {
        // Builds the controller over the fixture's model, preferences, actions and environment;
        // the window itself appears only with the first show.
        return std::make_unique<SettingsWindowController>(harness.model, preferences, actions,
                                                          environment);
    }
    // Asks `view` to confirm a reset (doing nothing when confirmed); its dialog.
    static QMessageBox* askToReset(SettingsView& view) {
        // The accept action is empty, so confirming changes nothing; the tests only need the
        // dialog to exist.
        view.confirm(SettingsView::Confirmation::reset, QStringLiteral("?"), QStringLiteral("!"),
                     QStringLiteral("Да"), [] {});
        return view.dialog();
    }
    static QPoint screenCentre() {
        // Centre of the primary screen's available geometry, which leaves out the area the
        // platform reserves for its own panels.
        return QGuiApplication::primaryScreen()->availableGeometry().center();
    }
};

TEST_F(SettingsWindowTest, FirstShowIsCentredAtItsDefaultSize) {
    auto controller = makeController();
    // No window exists before the first show.
    EXPECT_EQ(controller->window(), nullptr);
    controller->show(SettingsTab::modules);
    QWidget* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(660, 480));
    // The window's centre may sit at most 8 pixels from the screen's centre in Manhattan distance,
    // e.g. an offset of 3 across and 5 down.
    EXPECT_LE((window->geometry().center() - screenCentre()).manhattanLength(), 8);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройки Quillmere"));
    EXPECT_EQ(window->minimumSize().width() >= 620, true);
    // The tab passed to show becomes the current tab.
    EXPECT_EQ(controller->currentTab(), SettingsTab::modules);
}

TEST_F(SettingsWindowTest, KeptFrameIsRestoredWhenItIsSoundElseCentred) {
    // A frame off every screen keeps its size and comes back centred on the screen.
    const struct {
        const char* name;
        QString stored;
        bool restored;
        QSize size;
    } rows[] = {
        {"sound", QStringLiteral("40 60 700 520"), true, {700, 520}},
        {"garbage", QStringLiteral("a b c d"), false, {660, 480}},
        {"too few", QStringLiteral("40 60 700"), false, {660, 480}},
        {"negative size", QStringLiteral("40 60 -700 520"), false, {660, 480}},
        {"off every screen", QStringLiteral("90000 90000 700 520"), false, {700, 520}},
        {"huge", QString(5000, QLatin1Char('9')), false, {660, 480}},
    };
    for (const auto& row : rows) {
        // Written before a new controller is built, so that controller reads it on its first show.
        harness.defaults.setValue(SettingsWindowController::frameKey, row.stored);
        auto controller = makeController();
        controller->show(SettingsTab::general);
        const QRect frame = controller->window()->geometry();
        EXPECT_EQ(frame.size(), row.size) << row.name;
        // Only the sound row, four numbers with a positive size on a screen, keeps its place at
        // 40, 60. Every other row is centred, and the off-screen row still keeps its 700 × 520
        // size.
        if (row.restored) {
            EXPECT_EQ(frame, QRect(40, 60, 700, 520)) << row.name;
        } else {
            EXPECT_LE((frame.center() - screenCentre()).manhattanLength(), 8) << row.name;
        }
    }
}

TEST_F(SettingsWindowTest, ShowWhileOpenKeepsTheFrameAndStartsAFreshView) {
    auto controller = makeController();
    controller->show(SettingsTab::voice);
    // Frame, tab, scroll position and an open dialog are all set on the first view, so the checks
    // after the second show can tell what was kept from what was rebuilt.
    controller->window()->setGeometry(100, 120, 700, 500);
    SettingsView* first = controller->view();
    first->setTab(SettingsTab::modules);
    first->scrollArea()->verticalScrollBar()->setValue(200);
    // A QPointer turns null when the dialog is destroyed; that is how the test sees that the
    // dialog went with the old view.
    QPointer<QMessageBox> dialog = askToReset(*first);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(first->confirmingReset());

    // Showing again while open rebuilds the view but keeps the window's frame.
    controller->show(SettingsTab::about);
    // Lets posted events run before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->window()->geometry(), QRect(100, 120, 700, 500));
    EXPECT_EQ(controller->currentTab(), SettingsTab::about);
    EXPECT_FALSE(dialog) << "the dialog went with the old view";
    EXPECT_EQ(controller->view()->scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(controller->view()->confirmingReset());
    // The frame is kept for the next start.
    EXPECT_EQ(harness.defaults.stringValue(SettingsWindowController::frameKey),
              QStringLiteral("100 120 700 500"));
}

TEST_F(SettingsWindowTest, HotKeyChoiceScrollsToTheFieldAndFocusesIt) {
    auto controller = makeController();
    // No show comes first: showHotKey opens the window itself, on the navigation section.
    controller->showHotKey();
    ASSERT_EQ(controller->currentTab(), SettingsTab::navigation);
    auto* section = qobject_cast<NavigationSection*>(controller->view()->section());
    ASSERT_NE(section, nullptr);
    HotKeyField* field = section->panelField();
    QScrollArea* scroll = controller->view()->scrollArea();
    // A positive value shows that the column was scrolled to reach the field.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    // The field's rectangle in viewport coordinates must lie wholly inside the viewport.
    const QRect shown = QRect(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
        << "field at " << shown.y() << ", view " << scroll->viewport()->height();
    EXPECT_EQ(controller->window()->focusWidget(), field);
    // Focusing the field must not start recording a key.
    EXPECT_FALSE(field->isRecording());
}

// The lowest edge of what a section shows, in the scroll area's content.
int contentBottom(const SettingsView& view) {
    // Takes the lowest bottom edge among the section's visible direct children.
    // geometry().bottom() is inclusive, hence the +1: a child at y 0 with height 40 gives 40.
    const QWidget* section = view.section();
    int bottom = 0;
    for (const QWidget* child : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden rows are skipped, while visibility is judged relative to the section, not the
        // screen.
        if (child->isVisibleTo(section)) {
            bottom = std::max(bottom, child->geometry().bottom() + 1);
        }
    }
    // Mapped into the scroll area's content widget, whose coordinates the scroll range is measured
    // in.
    return section->mapTo(view.scrollArea()->widget(), QPoint(0, bottom)).y();
}

// Each section scrolls just far enough to show its last card with the column's margin under
// it, and not at all when everything fits; bringing the hot-key field up stays within that.
TEST_F(SettingsWindowTest, SectionsScrollOnlyAsFarAsTheirContent) {
    auto controller = makeController();
    for (const SettingsTab tab :
         {SettingsTab::general, SettingsTab::appearance, SettingsTab::navigation,
          SettingsTab::modules, SettingsTab::notifications, SettingsTab::voice,
          SettingsTab::standby, SettingsTab::about}) {
        controller->show(tab);
        // Several rounds of layout requests and events, since one layout change can post another.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        SettingsView* view = controller->view();
        QScrollArea* scroll = view->scrollArea();
        const int margin = scroll->widget()->layout()->contentsMargins().bottom();
        // Expected range: content bottom plus the column's bottom margin, minus the viewport
        // height, never below zero. E.g. content ending at 1000 with margin 24 and viewport 480
        // gives 544; content ending at 300 gives 0.
        const int range = std::max(0, contentBottom(*view) + margin - scroll->viewport()->height());
        // One pixel of slack for rounding.
        EXPECT_NEAR(scroll->verticalScrollBar()->maximum(), range, 1) << int(tab);
        // The bar is visible exactly when there is something to scroll.
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), range > 0) << int(tab);
    }
    controller->showHotKey();
    QScrollArea* scroll = controller->view()->scrollArea();
    const int margin = scroll->widget()->layout()->contentsMargins().bottom();
    // The scroll that brings the hot-key field up may not go past that same limit, again with one
    // pixel of slack.
    EXPECT_LE(
        scroll->verticalScrollBar()->value(),
        std::max(0, contentBottom(*controller->view()) + margin - scroll->viewport()->height()) +
            1);
}

TEST_F(SettingsWindowTest, ConfirmationsTakeTheWindowsLook) {
    auto controller = makeController();
    controller->show(SettingsTab::general);
    QMessageBox* box = askToReset(*controller->view());
    ASSERT_NE(box, nullptr);
    // The dialog takes the program's panel and primary text colours, not the style's defaults.
    EXPECT_EQ(box->palette().color(QPalette::Window), Palette::panel());
    EXPECT_EQ(box->palette().color(QPalette::WindowText), Palette::textPrimary());
    box->close();
}

// The panel may be see-through; a confirmation over the settings window never is.
TEST_F(SettingsWindowTest, WindowAndConfirmationStayOpaqueUnderTheGlassTheme) {
    // Appearance is shared, so the glass theme stays in force for every controller the loop
    // builds.
    Appearance::shared().setTheme(NotchTheme::glass);
    for (const bool dark : {true, false}) {
        Appearance::shared().setSystemIsDark(dark);
        // A new controller each round, so its window and dialog are built under that round's
        // darkness.
        auto controller = makeController();
        controller->show(SettingsTab::general);
        QMessageBox* box = askToReset(*controller->view());
        ASSERT_NE(box, nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(box->isVisible()) << dark;
        EXPECT_TRUE(isOpaqueWindow(*box)) << dark;
        // The dialog and the window are closed before the controller is destroyed at the end of
        // the round.
        box->close();
        controller->close();
    }
}

TEST_F(SettingsWindowTest, EveryCloseLogsOnceAndTheWindowComesBack) {
    // Collects the messages of the program's logging category while it lives.
    CategoryLog log("com.orvak.notch.app");
    auto controller = makeController();
    controller->close();
    // Closing a window that was never shown logs nothing.
    EXPECT_EQ(log.count(QStringLiteral("Настройки закрыты")), 0);
    controller->show(SettingsTab::general);
    QWidget* window = controller->window();
    // Where the user left it, wholly on the screen.
    window->move(100, 80);
    controller->close();
    // Closing hides the window rather than deleting it, so the next show returns the same widget
    // at the same place.
    EXPECT_FALSE(window->isVisible());
    controller->show(SettingsTab::standby);
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(window->pos(), QPoint(100, 80));
    window->close();
    // Closing the window directly logs as well, so the two closes count 2.
    EXPECT_EQ(log.count(QStringLiteral("Настройки закрыты")), 2);
}

TEST_F(SettingsWindowTest, ShowAdoptsTheLoginItemsRealState) {
    auto controller = makeController();
    // The fake reports the item as enabled although the stored flag was never set; show must carry
    // that state into preferences.
    login.state = LaunchAtLogin::Status::enabled;
    controller->show(SettingsTab::general);
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(login.registers, 0) << "adopting registers nothing";
    // The other way too: a not-registered item clears the flag on the next show.
    login.state = LaunchAtLogin::Status::notRegistered;
    controller->show(SettingsTab::general);
    EXPECT_FALSE(preferences.launchAtLogin());

    // Where the login item is not supported the stored flag stays as it is.
    preferences.syncLaunchAtLogin(true);
    // A default-built context, the unsupported case.
    environment.loginItem = [] { return LaunchAtLogin::Context{}; };
    auto unsupported = makeController();
    unsupported->show(SettingsTab::general);
    EXPECT_TRUE(preferences.launchAtLogin());
}

TEST(SettingsView, VersionLineFallsBack) {
    const struct {
        std::optional<QString> version, build;
        QString expected;
    } rows[] = {
        {QStringLiteral("1.2"), QStringLiteral("34"), QStringLiteral("Версия 1.2 (34)")},
        {std::nullopt, QStringLiteral("34"), QStringLiteral("Версия 0.1.0 (34)")},
        {QStringLiteral("1.2"), std::nullopt, QStringLiteral("Версия 1.2")},
        {std::nullopt, std::nullopt, QStringLiteral("Версия 0.1.0")},
        {QString(), QString(), QStringLiteral("Версия 0.1.0")},
    };
    for (const auto& row : rows) {
        // A missing or empty version falls back to 0.1.0, and the build in brackets is left out
        // when missing or empty. E.g. no version with build 34 gives 0.1.0 (34).
        EXPECT_EQ(SettingsView::versionLine(row.version, row.build), row.expected);
    }
}

// The reset confirmation leaves room around and beside its texts instead of hugging them.
TEST_F(SettingsWindowTest, ResetConfirmationHasRoomForItsTexts) {
    auto view = this->view(SettingsTab::general);
    view->show();
    QMessageBox* box = askToReset(*view);
    ASSERT_NE(box, nullptr);
    QCoreApplication::processEvents();
    const QLabel* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(text, nullptr);
    // The text is at least messageWidth wide and the box adds messageMargin on each side, so the
    // box is at least messageWidth + 2 × messageMargin wide.
    EXPECT_GE(text->width(), WindowChrome::messageWidth);
    EXPECT_GE(box->width(), WindowChrome::messageWidth + 2 * WindowChrome::messageMargin);
    // The text's right edge stays at least the margin inside the box.
    EXPECT_LE(text->geometry().right(), box->width() - WindowChrome::messageMargin);
    box->close();
}

// Every confirmation of the settings window is the program's alert, as the about box is: the
// program's type, the question bold above its explanation, the program's icon rather than a
// warning sign, and "Отмена" as the default.
TEST_F(SettingsWindowTest, ConfirmationsLookLikeTheProgramsOtherAlerts) {
    // Fails early when the program's font is missing, since every font check below would fail with
    // it.
    ASSERT_TRUE(Fonts::isInstalled())
        << "the package list installs " << Fonts::family().toStdString();
    Appearance::shared().setTheme(NotchTheme::system);
    for (const bool dark : {true, false}) {
        Appearance::shared().setSystemIsDark(dark);
        auto view = this->view(SettingsTab::general);
        view->show();
        view->confirm(SettingsView::Confirmation::reset, QStringLiteral("Сбросить все настройки?"),
                      QStringLiteral("Вернутся заводские модули, вид, способы листания, горячая "
                                     "клавиша, фильтры уведомлений и экран ожидания."),
                      QStringLiteral("Сбросить"), [] {});
        QMessageBox* box = view->dialog();
        ASSERT_NE(box, nullptr);
        QCoreApplication::processEvents();
        ASSERT_TRUE(box->isVisible());
        // No standard icon. The pixmap is compared with the application icon at 64 × 64 and the
        // box's device pixel ratio.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(
            box->iconPixmap().toImage(),
            AppStyle::applicationIcon().pixmap(QSize(64, 64), box->devicePixelRatio()).toImage());
        // Labels with text and all buttons are gathered; QFontInfo gives the family actually
        // resolved, which must be the program's.
        QList<QWidget*> texts;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                texts << label;
            }
        }
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
            texts << button;
        }
        ASSERT_GE(texts.size(), 4); // the question, its explanation and the two buttons
        for (const QWidget* widget : texts) {
            EXPECT_EQ(QFontInfo(widget->font()).family(), Fonts::family())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
        const auto* question = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(question, nullptr);
        ASSERT_NE(body, nullptr);
        // The question is bold: its weight must exceed the explanation's.
        EXPECT_GT(question->font().weight(), body->font().weight());
        ASSERT_NE(box->defaultButton(), nullptr);
        // The default button is the cancel one, not the destructive action.
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Отмена"));
        EXPECT_TRUE(saveSnapshot(render(*box, box->palette().color(QPalette::Window)),
                                 dark ? QStringLiteral("settings-confirm-reset-dark")
                                      : QStringLiteral("settings-confirm-reset-light")));
        box->close();
    }
}

TEST_F(SettingsWindowTest, SidebarSwitchesSections) {
    auto view = this->view(SettingsTab::general);
    view->show();
    QList<QAbstractButton*> rows;
    // Sidebar rows are found by accessible name, which equals the section's title.
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == SettingsView::title(SettingsTab::notifications)) {
            rows << button;
        }
    }
    ASSERT_FALSE(rows.isEmpty());
    rows.first()->click();
    EXPECT_EQ(view->tab(), SettingsTab::notifications);
    // The appearance and navigation sections open under their headers.
    for (const SettingsTab tab : {SettingsTab::appearance, SettingsTab::navigation}) {
        view->setTab(tab);
        // The first label found in the section is taken as its header.
        auto* header = view->section()->findChild<QLabel*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), SettingsView::title(tab));
    }
}

// The row that had the focus when the window opened shows no outline once another is chosen;
// only a row reached with the keyboard is outlined.
TEST_F(SettingsWindowTest, OnlyARowReachedWithTheKeyboardIsOutlined) {
    auto view = this->view(SettingsTab::general);
    view->show();
    // The view is made the active window so focus can be given and drawn.
    QApplication::setActiveWindow(view.get());
    const auto row = [&](SettingsTab tab) -> QAbstractButton* {
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == SettingsView::title(tab)) {
                return button;
            }
        }
        return nullptr;
    };
    QAbstractButton* general = row(SettingsTab::general);
    QAbstractButton* modules = row(SettingsTab::modules);
    ASSERT_NE(general, nullptr);
    ASSERT_NE(modules, nullptr);
    // Rendered over magenta, so any outline drawn stands out from the background.
    const auto picture = [](QWidget* widget) { return test::render(*widget, Qt::magenta); };
    const auto unfocused = [&](QWidget* widget) {
        // Renders with focus cleared and then gives it back, producing the picture without an
        // outline to compare against.
        const bool had = widget->hasFocus();
        widget->clearFocus();
        const QImage image = picture(widget);
        if (had) {
            widget->setFocus(Qt::OtherFocusReason);
        }
        return image;
    };

    general->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(general->hasFocus());
    // After a mouse click neither row's picture may differ from its unfocused one: the first row
    // lost its outline and the clicked row gets none.
    QTest::mouseClick(modules, Qt::LeftButton);
    EXPECT_EQ(view->tab(), SettingsTab::modules);
    const QImage generalNow = picture(general);
    EXPECT_EQ(generalNow, unfocused(general)) << "the first row keeps an outline";
    const QImage modulesNow = picture(modules);
    EXPECT_EQ(modulesNow, unfocused(modules)) << "a clicked row is outlined";

    // Tab moves on to the next row and outlines it.
    modules->clearFocus();
    // TabFocusReason marks keyboard focus, so now the picture must differ from the unfocused one.
    modules->setFocus(Qt::TabFocusReason);
    const QImage tabbed = picture(modules);
    EXPECT_NE(tabbed, unfocused(modules));
}

// Under the application's style the window is drawn in its own colours, light or dark, and its
// column has a thin scroll bar only while its section is taller than the window.
TEST_F(SettingsWindowTest, ColoursFollowTheLookAndTheScrollBarOnlyWhenSomethingScrolls) {
    // The current style and palette are kept so they can be restored at the end, since install
    // changes the whole application.
    const QString formerStyle = QApplication::style()->name();
    const QPalette formerPalette = QApplication::palette();
    AppStyle::install(*qApp);
    Appearance::shared().setTheme(NotchTheme::system);
    for (const bool dark : {true, false}) {
        Appearance::shared().setSystemIsDark(dark);
        for (const SettingsTab tab : {SettingsTab::appearance, SettingsTab::about}) {
            auto view = this->view(tab);
            view->resize(760, 520);
            view->show();
            QCoreApplication::processEvents();
            QScrollArea* scroll = view->scrollArea();
            // Taller means the content's height for the viewport's width exceeds the viewport's
            // height by more than one pixel.
            const bool taller = scroll->widget()->heightForWidth(scroll->viewport()->width()) >
                                scroll->viewport()->height() + 1;
            EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), taller) << int(tab) << dark;
            if (scroll->verticalScrollBar()->isVisible()) {
                // When shown, the bar has the thin width the application style defines.
                EXPECT_EQ(scroll->verticalScrollBar()->width(), AppStyle::scrollBarExtent);
            }
            // Over the window's background, as the settings window draws it.
            const QColor window = AppStyle::palette().color(QPalette::Window);
            const QImage image = test::render(*view, window, 1);
            // Sums the lightness, 0 to 1, of every pixel to get the picture's mean.
            double sum = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    sum += QColor(image.pixel(x, y)).lightnessF();
                }
            }
            // The mean must lie within 0.25 of the window colour's lightness, so a dark view is
            // dark and a light view is light.
            EXPECT_NEAR(sum / (double(image.width()) * image.height()), window.lightnessF(), 0.25)
                << int(tab) << dark;
            if (tab == SettingsTab::about) {
                EXPECT_TRUE(test::saveSnapshot(test::render(*view, window),
                                               dark ? QStringLiteral("settings-window-dark")
                                                    : QStringLiteral("settings-window-light")));
            }
        }
    }
    // Restores the style by its saved name and the palette saved at the start.
    QApplication::setStyle(QStyleFactory::create(formerStyle));
    QApplication::setPalette(formerPalette);
}

} // namespace

// Choosing the glass theme while the window is open leaves it opaque, so every repaint covers
// what was there: sections and texts never show through each other, with or without a compositor.
TEST_F(SettingsWindowTest, TheWindowStaysOpaqueUnderEveryTheme) {
    // Sections come in at once, so the picture shows the settled window.
    Appearance::shared().setSpeed(MotionSpeed::off);
    auto controller = makeController();
    controller->show(SettingsTab::appearance);
    QWidget* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(isOpaqueWindow(*window));
    // Glass comes twice around black, so both leaving glass and coming back to it must keep the
    // window opaque.
    for (const NotchTheme theme : {NotchTheme::glass, NotchTheme::black, NotchTheme::glass}) {
        Appearance::shared().setTheme(theme);
        QCoreApplication::processEvents();
        EXPECT_TRUE(isOpaqueWindow(*window)) << int(theme);
        // A section change builds new rows, so opacity is checked again after it; switching back
        // readies the next round.
        controller->view()->setTab(SettingsTab::modules);
        EXPECT_TRUE(isOpaqueWindow(*window)) << int(theme) << " after a section change";
        controller->view()->setTab(SettingsTab::appearance);
    }
    // A new section's rows are shown and laid out by events each round of the loop posts.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(saveSnapshot(window->grab().toImage(), QStringLiteral("settings-window-glass")));
    // Shown again under glass: a fresh view in the same window.
    controller->close();
    controller->show(SettingsTab::general);
    // The fresh view after closing must be opaque too.
    EXPECT_TRUE(isOpaqueWindow(*controller->window()));
}

// Moving the window stores its frame; while that cannot be written the window says so under the
// section, also in a view opened meanwhile, and stops saying it once a write goes through.
TEST_F(SettingsWindowTest, AChangeThatCannotBeStoredShowsTheBannerUntilOneIs) {
    Appearance::shared().setSpeed(MotionSpeed::off);
    auto controller = makeController();
    controller->show(SettingsTab::general);
    QWidget* window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(controller->view()->showsUnsavedBanner());

    // From here writes fail, so the frame the move tries to store cannot be written and the banner
    // appears.
    harness.defaults.setWritesFail(true);
    window->move(window->pos() + QPoint(24, 16));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->view()->showsUnsavedBanner());
    // A second show builds a fresh view, which must show the banner at once.
    controller->show(SettingsTab::general);
    EXPECT_TRUE(controller->view()->showsUnsavedBanner());
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(saveSnapshot(window->grab().toImage(), QStringLiteral("settings-window-unsaved")));

    // Writes work again; the next move stores the frame and clears the banner.
    harness.defaults.setWritesFail(false);
    window->move(window->pos() + QPoint(-24, -16));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->view()->showsUnsavedBanner());
}
