/*
 * Checks how AlertBox turns AlertContent into a QMessageBox: texts, button order, which button is
 * default and which escapes, and colours and opacity under each appearance. It also checks
 * MessageBoxAlertRunner: it returns before the user answers, reports the chosen index later,
 * answers a close with the last button, and destroys boxes left up when it goes. Further tests
 * check the about box's icon, size and type, and write PNG snapshots of every shell alert for a
 * person to inspect. Appearance is shared, so each test that changes it sets it back to dark and
 * the black theme before returning.
 */
#include "../../NotchUI/Design/OpaqueWindow.h"
#include "QtPrinters.h"

#include "NotchCore/Notifications/FocusShortcutNames.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AlertBox.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "Quillmere/AboutBox.h"
#include "Quillmere/FocusShortcutsDialog.h"
#include "Quillmere/FullDiskAccessAlert.h"
#include "Quillmere/MessageBoxAlertRunner.h"
#include "Quillmere/NotAnsweringAlert.h"
#include "Quillmere/OtherSessionAlert.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Uses QUILLMERE_SNAPSHOT_DIR when set, otherwise a snapshots folder one level above the
// executable. The result of mkpath is ignored; an unwritable folder shows up later as a failed
// save.
QString snapshotFolder() {
    QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
    }
    QDir().mkpath(folder);
    return folder;
}

// The box laid out as it would show, drawn at twice the pixel density.
bool saveSnapshot(QMessageBox& box, const QString& name) {
    // Showing the box and processing events lets its layout settle before rendering. The image is
    // doubled in size with a device pixel ratio of 2, so painting stays in logical coordinates. It
    // is prefilled with the window colour because the window background is not rendered.
    box.show();
    QCoreApplication::processEvents();
    QImage image(box.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(box.palette().color(QPalette::Window));
    QPainter painter(&image);
    box.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    box.hide();
    // Returns false when the PNG cannot be written.
    return image.save(snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QStringList buttonTexts(const QMessageBox& box) {
    QStringList out;
    // Buttons are listed in the box's own order, which the tests compare against the content's
    // button list.
    for (const QAbstractButton* button : box.buttons()) {
        out << button->text();
    }
    return out;
}

// Three buttons, so that the first and last can be told apart as default and escape.
const AlertContent threeButtons{
    QStringLiteral("Сообщение"),
    QStringLiteral("Пояснение"),
    {QStringLiteral("Первая"), QStringLiteral("Вторая"), QStringLiteral("Третья")}};

} // namespace

TEST(MessageBoxAlertRunner, BoxHoldsTheTextsAndButtonsFirstIsDefaultLastEscapes) {
    const auto box = AlertBox::make(threeButtons);
    EXPECT_EQ(box->text(), threeButtons.message);
    EXPECT_EQ(box->informativeText(), threeButtons.informative);
    EXPECT_EQ(buttonTexts(*box), threeButtons.buttons);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Первая"));
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Третья"));
}

TEST(MessageBoxAlertRunner, BoxTakesTheLookOfTheApplicationsWindows) {
    for (const bool dark : {true, false}) {
        // Appearance is a shared singleton, so each box is built after the dark flag is set.
        Appearance::shared().setSystemIsDark(dark);
        const auto box = AlertBox::make(threeButtons);
        EXPECT_EQ(box->palette().color(QPalette::Window), Palette::panel()) << dark;
        EXPECT_EQ(box->palette().color(QPalette::WindowText), Palette::textPrimary()) << dark;
        box->show();
        QCoreApplication::processEvents();
        // The button's colours are checked only after showing, once the box has been polished.
        EXPECT_EQ(box->buttons().first()->palette().color(QPalette::ButtonText),
                  Palette::textPrimary())
            << dark;
        box->hide();
    }
    Appearance::shared().setSystemIsDark(true);
}

// The panel may be see-through; an alert never is, in a light or a dark session.
TEST(MessageBoxAlertRunner, BoxStaysOpaqueUnderTheGlassTheme) {
    Appearance& appearance = Appearance::shared();
    // The glass theme may make the panel see-through; it is set back to black at the end.
    appearance.setTheme(NotchTheme::glass);
    for (const bool dark : {true, false}) {
        appearance.setSystemIsDark(dark);
        const auto box = AlertBox::make(threeButtons);
        box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::isOpaqueWindow(*box)) << dark;
        box->hide();
    }
    appearance.setSystemIsDark(true);
    appearance.setTheme(NotchTheme::black);
}

// The runner shows the box and returns: the answer comes once the user gives it, with the
// index of the chosen button, and the box goes.
TEST(MessageBoxAlertRunner, ReturnsAtOnceAndAnswersTheIndexOfTheChosenButtonLater) {
    MessageBoxAlertRunner runner;
    // One runner serves all three rounds. Each round expects exactly one shown box, so the
    // previous one must already be gone from shown().
    for (int index : {0, 1, 2}) {
        std::optional<int> answered;
        runner.run(threeButtons, [&answered](int chosen) { answered = chosen; });
        ASSERT_EQ(runner.shown().size(), 1);
        QMessageBox* box = runner.shown().constFirst();
        EXPECT_TRUE(QTest::qWaitForWindowActive(box)) << "brought to the front";
        // run() has returned by now, yet no answer may exist until a button is clicked.
        EXPECT_FALSE(answered.has_value());
        const QPointer<QMessageBox> shown(box);
        AlertBox::button(*box, index)->click();
        // The QPointer becomes null once the box is deleted, so this waits up to 20 seconds for
        // both the answer and the deletion.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered.has_value() && !shown; }, 20000));
        EXPECT_EQ(answered, std::optional<int>(index));
    }
}

// Closing a box answers its last button; a box without buttons answers -1.
TEST(MessageBoxAlertRunner, ClosingTheBoxAnswersItsLastButton) {
    const AlertContent single{QStringLiteral("Quillmere"), QString(), {QStringLiteral("Закрыть")}};
    const AlertContent none{QStringLiteral("Пусто"), QString(), {}};
    const struct {
        const AlertContent& content;
        int answer;
    } cases[] = {{threeButtons, 2}, {single, 0}, {none, -1}};
    MessageBoxAlertRunner runner;
    for (const auto& c : cases) {
        std::optional<int> answered;
        runner.run(c.content, [&answered](int chosen) { answered = chosen; });
        ASSERT_EQ(runner.shown().size(), 1);
        QMessageBox* box = runner.shown().constFirst();
        if (c.content.buttons.isEmpty()) {
            box->done(0);
        } else {
            box->close();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 20000));
        EXPECT_EQ(answered, std::optional<int>(c.answer)) << c.content.message.toStdString();
    }
}

// A box still up when the runner goes (the program ends) goes with it, unanswered.
TEST(MessageBoxAlertRunner, BoxesStillUpGoWithTheRunner) {
    bool answered = false;
    QPointer<QMessageBox> box;
    {
        MessageBoxAlertRunner runner;
        runner.run(threeButtons, [&answered](int) { answered = true; });
        ASSERT_EQ(runner.shown().size(), 1);
        box = runner.shown().constFirst();
    }
    // The box is already gone right after the runner's scope ends, before any events run.
    EXPECT_TRUE(box.isNull());
    QCoreApplication::processEvents();
    // Processing events afterwards must not deliver a late answer.
    EXPECT_FALSE(answered);
}

// A destructive first button is not the default: Return and the close button take the way out.
TEST(AlertBox, ADestructiveFirstButtonIsNotTheDefault) {
    const AlertContent confirmation{QStringLiteral("Стереть?"),
                                    QStringLiteral("Вернуть будет нельзя."),
                                    {QStringLiteral("Стереть"), QStringLiteral("Отмена")},
                                    true};
    const auto box = AlertBox::make(confirmation);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Отмена"));
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(AlertBox::button(*box, 0)->text(), QStringLiteral("Стереть"));
}

// The about box shows the program's icon, not the generic information sign, is drawn in the
// colours of the application's windows, and leaves room around its texts.
TEST(AboutBox, ShowsTheIconInTheWindowsLookWithRoomForItsText) {
    Appearance::shared().setTheme(NotchTheme::system);
    for (const bool dark : {true, false}) {
        Appearance::shared().setSystemIsDark(dark);
        const auto box = AlertBox::make(AboutBox::content());
        // NoIcon together with a non-null pixmap means a custom picture, not a standard sign.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << dark;
        EXPECT_FALSE(box->iconPixmap().isNull()) << dark;
        box->show();
        QCoreApplication::processEvents();
        // qt_msgbox_informativelabel is the object name QMessageBox gives its informative-text
        // label.
        const QLabel* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(text, nullptr);
        // The label must be at least 300 wide, tall enough for its wrapped text, and end at least
        // 16 pixels before the box's right edge.
        EXPECT_GE(text->width(), 300) << dark;
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << "the text is cut";
        EXPECT_LE(text->geometry().right(), box->width() - 16) << dark;

        QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
        // Magenta shows through anywhere the box leaves undrawn. The mean lightness of all pixels
        // must then lie within 0.25 of the panel colour's lightness.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        box->render(&painter, QPoint(), QRegion(),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter.end();
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += QColor(image.pixel(x, y)).lightnessF();
            }
        }
        const double mean = sum / (double(image.width()) * image.height());
        EXPECT_NEAR(mean, Palette::panel().lightnessF(), 0.25) << dark;
        EXPECT_TRUE(saveSnapshot(*box, dark ? QStringLiteral("ShellAlerts-about-dark")
                                            : QStringLiteral("ShellAlerts-about-light")));
        box->hide();
    }
    Appearance::shared().setSystemIsDark(true);
    Appearance::shared().setTheme(NotchTheme::black);
}

// The about box is set in the program's own type, like its other windows: every text and button
// of it, the name in a heavier face than the lines under it.
TEST(AboutBox, SpeaksInTheProgramsOwnType) {
    // Without the program's font installed, every family check below would fail, so the test stops
    // early.
    ASSERT_TRUE(Fonts::isInstalled())
        << "the package list installs " << Fonts::family().toStdString();
    const auto box = AlertBox::make(AboutBox::content());
    box->show();
    QCoreApplication::processEvents();
    QList<QWidget*> texts;
    // Labels without text, such as the one holding the icon, are left out.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label;
        }
    }
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        texts << button;
    }
    ASSERT_GE(texts.size(), 3); // the name, the lines under it and the close button
    for (const QWidget* widget : texts) {
        // QFontInfo reports the family that actually resolved, so a substituted font fails here
        // even when the requested family is right.
        EXPECT_EQ(QFontInfo(widget->font()).family(), Fonts::family())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    // qt_msgbox_label holds the main text, here the program's name.
    const QLabel* name = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QLabel* lines = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(lines, nullptr);
    EXPECT_GT(name->font().weight(), lines->font().weight());
    box->hide();
}

TEST(ShellAlertSnapshots, EveryAlertRendersForAPersonToLookAt) {
    const FocusShortcutNames names = FocusShortcutNames::standard();
    // Each name becomes the PNG's file name. The pairs cover both values of each flag, plus an
    // empty display name.
    const std::pair<const char*, AlertContent> alerts[] = {
        {"ShellAlerts-about", AboutBox::content()},
        {"ShellAlerts-fullDiskAccess", FullDiskAccessAlert::content(true)},
        {"ShellAlerts-fullDiskAccess-noPane", FullDiskAccessAlert::content(false)},
        {"ShellAlerts-focusShortcuts-files", FocusShortcutsDialog::content(names, true)},
        {"ShellAlerts-focusShortcuts-manual", FocusShortcutsDialog::content(names, false)},
        {"ShellAlerts-focusShortcuts-failed", FocusShortcutsDialog::failure(names)},
        {"ShellAlerts-otherSession", OtherSessionAlert::content(QStringLiteral(":0"))},
        {"ShellAlerts-otherSession-noDisplay", OtherSessionAlert::content(QString())},
        {"ShellAlerts-notAnswering", NotAnsweringAlert::content(4242)},
    };
    for (const auto& [name, content] : alerts) {
        const auto box = AlertBox::make(content);
        // Only a successful save is checked; whether the box looks right is left to the person
        // viewing the images.
        EXPECT_TRUE(saveSnapshot(*box, QString::fromLatin1(name))) << name;
    }
}
