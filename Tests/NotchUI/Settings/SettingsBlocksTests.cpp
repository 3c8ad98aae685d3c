/*
 * Checks the settings page's building blocks. These are the theme and scale values in
 * SettingsLook, and the labels, cards, notes, status rows, and toggle and picker rows made from
 * them, plus a snapshot of a whole section in both themes. Each test holds an AppearanceReset, so
 * its theme and scale changes end with it. Every test expects the dark look at the start and calls
 * useLight to check the light one.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/SettingsBlocks.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsSection.h"
#include "NotchUI/Settings/SettingsSwitch.h"
#include "QtPrinters.h"

#include <QAccessible>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Shorthands for the white and black tints the theme values are made of, with alpha from 0 to 1.
QColor white(double a) {
    return QColor::fromRgbF(1, 1, 1, a);
}
QColor black(double a) {
    return QColor::fromRgbF(0, 0, 0, a);
}

// Selects the light look: the system theme, with the system reported as light.
void useLight() {
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
}

// Lays `widget` out at `width` and its height for that width.
void layOut(QWidget& widget, int width) {
    // The width is set first so that adjustSize and the height-for-width query measure wrapped
    // text at that width. The final resize then takes the height that width needs, or the size
    // hint's height for a widget without height-for-width.
    widget.resize(width, 10);
    widget.adjustSize();
    widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width)
                                                    : widget.sizeHint().height());
    // Showing the widget and processing events lets the layouts settle before any geometry is
    // read.
    widget.show();
    QCoreApplication::processEvents();
}

// The active WindowText colour is the one the label paints its text with.
QColor textColor(const QLabel* label) {
    return label->palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

TEST(SettingsLook, ShadesFollowTheTheme) {
    test::AppearanceReset reset;
    const struct {
        const char* name;
        QColor (*token)();
        QColor dark;
        QColor light;
    } rows[] = {
        {"primary", &SettingsLook::primaryText, white(1), black(1)},
        {"secondary", &SettingsLook::secondaryText, white(0.56), black(0.62)},
        {"tertiary", &SettingsLook::tertiaryText, white(0.32), black(0.4)},
        {"card", &SettingsLook::cardFill, white(0.07), black(0.06)},
        {"hairline", &SettingsLook::hairline, white(0.1), black(0.14)},
        {"selection", &SettingsLook::selectionFill, white(0.13), black(0.11)},
    };
    // The reset leaves the dark look in place, so the dark column is checked first.
    for (const auto& row : rows) {
        EXPECT_EQ(row.token(), row.dark) << row.name;
    }
    useLight();
    for (const auto& row : rows) {
        EXPECT_EQ(row.token(), row.light) << row.name;
    }
}

// Each step of the panel scale adds one pixel to the header, title and summary sizes: for example
// 15, 12 and 10 at compact become 16, 13 and 11 at regular.
TEST(SettingsLook, TextSizesFollowThePanelScale) {
    test::AppearanceReset reset;
    const struct {
        PanelScale scale;
        int header, title, summary;
    } rows[] = {
        {PanelScale::compact, 15, 12, 10},
        {PanelScale::regular, 16, 13, 11},
        {PanelScale::large, 17, 14, 12},
    };
    // Labels made before the change take the new sizes too.
    SettingsLabel* header = SettingsBlocks::header(QStringLiteral("Общие"));
    // Both labels are made before the loop, so they must pick up every later scale change. They
    // have no parent and are deleted at the end.
    SettingsRowText* text = SettingsBlocks::rowText(QStringLiteral("A"), QStringLiteral("b"));
    for (const auto& row : rows) {
        Appearance::shared().setScale(row.scale);
        EXPECT_EQ(SettingsLook::headerFont().pixelSize(), row.header);
        EXPECT_EQ(SettingsLook::titleFont().pixelSize(), row.title);
        EXPECT_EQ(SettingsLook::summaryFont().pixelSize(), row.summary);
        EXPECT_EQ(header->font().pixelSize(), row.header);
        EXPECT_EQ(text->titleLabel()->font().pixelSize(), row.title);
        EXPECT_EQ(text->summaryLabel()->font().pixelSize(), row.summary);
    }
    // The header's weight does not change with the scale.
    EXPECT_EQ(SettingsLook::headerFont().weight(), QFont::DemiBold);
    delete header;
    delete text;
}

// Labels that are already made must repaint in the new theme. The summary and the note share the
// secondary shade: 0.56 white in dark, 0.62 black in light.
TEST(SettingsBlocks, OpenTextsFollowAThemeChange) {
    test::AppearanceReset reset;
    std::unique_ptr<SettingsRowText> text(
        SettingsBlocks::rowText(QStringLiteral("Заголовок"), QStringLiteral("Пояснение")));
    std::unique_ptr<SettingsNote> note(SettingsBlocks::note(QStringLiteral("Заметка")));
    EXPECT_EQ(textColor(text->titleLabel()), white(1));
    EXPECT_EQ(textColor(text->summaryLabel()), white(0.56));
    EXPECT_EQ(textColor(note->label()), white(0.56));
    useLight();
    EXPECT_EQ(textColor(text->titleLabel()), black(1));
    EXPECT_EQ(textColor(text->summaryLabel()), black(0.62));
    EXPECT_EQ(textColor(note->label()), black(0.62));
}

TEST(SettingsBlocks, CardPaintsItsFillAndBorderPerTheme) {
    test::AppearanceReset reset;
    SettingsCard card;
    card.addWidget(SettingsBlocks::rowText(QStringLiteral("Строка"), QStringLiteral("Пояснение")));
    layOut(card, 300);
    // The card is drawn over a mid grey so that its translucent fill shows as a measurable tint.
    const QColor grey = QColor::fromRgbF(0.5, 0.5, 0.5);
    const auto centre = [&] {
        const QImage image = test::render(card, grey, 1);
        // Inside the card, away from the texts.
        return image.pixelColor(card.width() - 20, card.height() / 2);
    };
    // Composites a translucent colour over the 0.5 grey. White at 0.07 gives 0.07 + 0.5 × 0.93 =
    // 0.535, about 136 of 255. Black at 0.06 gives 0.5 × 0.94 = 0.47, about 120.
    const auto blend = [&](const QColor& over) {
        const double a = over.alphaF();
        return QColor::fromRgbF(over.redF() * a + 0.5 * (1 - a), over.greenF() * a + 0.5 * (1 - a),
                                over.blueF() * a + 0.5 * (1 - a));
    };
    // A margin of two steps per channel absorbs rounding in the painter.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(near(centre(), blend(white(0.07)))) << centre().name().toStdString();
    useLight();
    EXPECT_TRUE(near(centre(), blend(black(0.06)))) << centre().name().toStdString();
}

// Two cards of the same width are compared: one whose summary fits on a line and one whose summary
// must wrap.
TEST(SettingsBlocks, LongSummaryWrapsAndTheCardGrows) {
    test::AppearanceReset reset;
    SettingsCard shortCard;
    shortCard.addWidget(
        SettingsBlocks::rowText(QStringLiteral("Строка"), QStringLiteral("Коротко")));
    layOut(shortCard, 320);

    SettingsCard longCard;
    auto* text = SettingsBlocks::rowText(
        QStringLiteral("Строка"),
        QStringLiteral(
            "Очень длинное пояснение, которое никак не помещается в одну строку карточки "
            "и потому переносится на несколько строк, ничего не обрезая по дороге."));
    longCard.addWidget(text);
    layOut(longCard, 320);

    // The limits are counted in lines of the summary font. The wrapped summary spans at least two
    // lines, and the card grows by more than half a line.
    const int line = QFontMetrics(SettingsLook::summaryFont()).lineSpacing();
    EXPECT_GE(text->summaryLabel()->height(), 2 * line);
    EXPECT_GT(longCard.height(), shortCard.height() + line / 2);
    // Never cut: the label has at least the height its text needs at its width.
    const QLabel* summary = text->summaryLabel();
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    // The wrapped text still keeps the card's inner padding on the right.
    EXPECT_LE(summary->geometry().right(), longCard.width() - SettingsLook::cardPadding);
}

// Only the first row has a button, so the single click leaves presses at exactly 1.
TEST(SettingsBlocks, NoteHasAButtonOnlyWithTitleAndAction) {
    test::AppearanceReset reset;
    int presses = 0;
    const std::function<void()> press = [&] { ++presses; };
    const struct {
        const char* name;
        QString action;
        std::function<void()> perform;
        bool button;
    } rows[] = {
        {"both", QStringLiteral("Открыть"), press, true},
        {"title only", QStringLiteral("Открыть"), {}, false},
        {"action only", {}, press, false},
        {"neither", {}, {}, false},
    };
    for (const auto& row : rows) {
        std::unique_ptr<SettingsNote> note(
            SettingsBlocks::note(QStringLiteral("Заметка"), row.action, row.perform));
        EXPECT_EQ(note->button() != nullptr, row.button) << row.name;
        if (note->button()) {
            note->button()->click();
            EXPECT_EQ(presses, 1);
            EXPECT_EQ(note->button()->accessibleName(), row.action);
        }
    }
    SettingsNote note(QStringLiteral("Заметка"), QStringLiteral("Открыть"), press);
    // Giving an empty title to setAction removes the button that the constructor made.
    note.setAction({}, press);
    EXPECT_EQ(note.button(), nullptr);
}

// The narrow 240-pixel width forces the status to wrap.
TEST(SettingsBlocks, StatusSymbolStaysLevelWithTheFirstLine) {
    test::AppearanceReset reset;
    SettingsStatusRow row(QStringLiteral("checkmark.circle.fill"), NotificationStatus::Tone::good,
                          QStringLiteral("Длинный статус, который переносится на вторую строку, "
                                         "потому что карточка узкая и места не хватает."));
    layOut(row, 240);
    // The symbol is taken as the first child, and the assertion makes sure that child is not the
    // label itself.
    const QWidget* symbol = row.findChildren<QWidget*>().first();
    ASSERT_NE(symbol, row.label());
    // The symbol lines up with the label's top rather than being centred on the wrapped text. Its
    // height is well under the label's, which shows the label really did wrap.
    EXPECT_EQ(symbol->y(), row.label()->y());
    EXPECT_LT(symbol->height(), row.label()->height() - 4);
    EXPECT_EQ(symbol->width(), 18);
    // The tone's colour is the same in both themes, and setStatus replaces the symbol, tone and
    // text together.
    EXPECT_EQ(row.toneColor(), Palette::success());
    useLight();
    EXPECT_EQ(row.toneColor(), Palette::success());
    row.setStatus(QStringLiteral("xmark.circle.fill"), NotificationStatus::Tone::bad,
                  QStringLiteral("Плохо"));
    EXPECT_EQ(row.toneColor(), Palette::danger());
    EXPECT_EQ(row.text(), QStringLiteral("Плохо"));
}

TEST(SettingsBlocks, TextsFromOtherProgramsArePlainAndBounded) {
    test::AppearanceReset reset;
    SettingsLabel label(QStringLiteral("<b>Жирный</b> <a href=\"file:///etc\">ссылка</a>"), 13,
                        QFont::Normal, SettingsLabel::Ink::primary);
    // Plain text shows the markup and the link as literal characters, and the label does not open
    // links.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_FALSE(label.openExternalLinks());

    const QString family = QStringLiteral("👨‍👩‍👧");
    const struct {
        const char* name;
        QString text;
        qsizetype limit;
        QString expected;
    } rows[] = {
        {"short", QStringLiteral("Почта"), 10, QStringLiteral("Почта")},
        {"exact", QStringLiteral("абвгд"), 5, QStringLiteral("абвгд")},
        {"cut", QStringLiteral("абвгдеж"), 5, QStringLiteral("абвг…")},
        {"grapheme kept whole", family + family + family, 2, family + QStringLiteral("…")},
        {"no room", QStringLiteral("абв"), 0, QString()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SettingsLabel::bounded(row.text, row.limit), row.expected) << row.name;
    }
    // By the same rule, 100000 characters at a limit of 200 become 199 x's and an ellipsis.
    label.setBoundedText(QString(100000, QLatin1Char('x')), 200);
    EXPECT_EQ(label.text().size(), 200);
}

TEST(SettingsRow, ToggleWritesOnlyWhenTheUserClicks) {
    test::AppearanceReset reset;
    QList<bool> writes;
    std::unique_ptr<SettingsRow> row(SettingsRow::toggle(QStringLiteral("Звук"),
                                                         QStringLiteral("Играть звук"), false,
                                                         [&](bool on) { writes << on; }));
    SettingsSwitch* control = row->toggleSwitch();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Звук"));
    EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Играть звук"));
    layOut(*row, 400);
    // A click writes true and the space key writes false. Setting the row from code changes the
    // switch but writes nothing, which is why only two writes are expected.
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(writes, QList<bool>{true});
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_EQ(writes, (QList<bool>{true, false}));
    row->setChecked(true);
    EXPECT_TRUE(control->isChecked());
    EXPECT_EQ(writes.size(), 2);
    // The switch sits at the trailing edge.
    EXPECT_EQ(control->geometry().right(), row->width() - 1);

    // Changing the summary also updates the switch's accessible description.
    row->setSummary(QStringLiteral("Другое"));
    EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Другое"));
}

// A screen reader's toggle is the user's change too: it writes, as a click does.
TEST(SettingsRow, AssistiveToggleWritesLikeAClick) {
    test::AppearanceReset reset;
    QList<bool> writes;
    std::unique_ptr<SettingsRow> row(SettingsRow::toggle(QStringLiteral("Звук"),
                                                         QStringLiteral("Играть звук"), false,
                                                         [&](bool on) { writes << on; }));
    layOut(*row, 400);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row->toggleSwitch());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Звук"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Играть звук"));
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_FALSE(accessible->state().checked);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    // The first action is the one an assistive technology runs to activate the control.
    EXPECT_EQ(actions->actionNames().first(), QAccessibleActionInterface::toggleAction());
    actions->doAction(actions->actionNames().first());
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, QList<bool>{true});
    EXPECT_TRUE(accessible->state().checked);
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, (QList<bool>{true, false}));

    // Once the switch is disabled, the toggle action must leave both the switch and the written
    // values unchanged.
    row->toggleSwitch()->setEnabled(false);
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.size(), 2) << "a disabled switch does not change";
}

TEST(SettingsRow, PickerWritesTheChosenValue) {
    test::AppearanceReset reset;
    QVariantList writes;
    std::unique_ptr<SettingsRow> row(SettingsRow::picker(
        QStringLiteral("Фильтр"), QStringLiteral("Какие"),
        {{QStringLiteral("Все"), QStringLiteral("all")},
         {QStringLiteral("Избранные"), QStringLiteral("favorites")}},
        QStringLiteral("favorites"), [&](const QVariant& value) { writes << value; }));
    QComboBox* picker = row->picker();
    ASSERT_NE(picker, nullptr);
    // The initial value "favorites" selects item 1. The picker has a fixed width of 160.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(picker->width(), 160);
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Фильтр"));
    // Choosing a value from code moves the index but writes nothing.
    row->setCurrent(QStringLiteral("all"));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(writes.isEmpty());
    // activated is emitted directly, standing in for a user's choice, and it writes the value
    // stored with item 1.
    emit picker->activated(1);
    EXPECT_EQ(writes, QVariantList{QStringLiteral("favorites")});
}

TEST(SettingsBlocks, SnapshotOfASection) {
    for (const bool dark : {true, false}) {
        // A fresh reset on each pass starts it in the dark look, and the second pass switches to
        // light.
        test::AppearanceReset reset;
        if (!dark) {
            useLight();
        }
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Palette::panel());
        window.setPalette(palette);
        // The section is held at the top by a stretch and framed by 24-pixel margins. It holds a
        // card with a toggle, a picker and a wrapping warning status, split by dividers, followed
        // by a note with a button.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* section = new SettingsSection(QStringLiteral("Общие"));
        layout->addWidget(section);
        layout->addStretch();
        SettingsCard* card = section->addCard();
        card->addWidget(SettingsRow::toggle(QStringLiteral("Запускать при входе"),
                                            QStringLiteral("Программа стартует вместе с системой."),
                                            true, {}));
        card->addDivider();
        card->addWidget(SettingsRow::picker(
            QStringLiteral("Язык"), QStringLiteral("Нужен перезапуск."),
            {{QStringLiteral("Как в системе"), 0}, {QStringLiteral("Русский"), 1}}, 0, {}));
        card->addDivider();
        card->addWidget(SettingsBlocks::statusRow(
            QStringLiteral("exclamationmark.triangle.fill"), NotificationStatus::Tone::warning,
            QStringLiteral("Статус с предупреждением, достаточно длинный, чтобы перенестись на "
                           "вторую строку внутри карточки.")));
        section->addNote(QStringLiteral("Заметка под карточкой с кнопкой."),
                         QStringLiteral("Открыть"), [] {});
        window.resize(470, 400);
        window.show();
        QCoreApplication::processEvents();
        // The window is rendered over the panel colour and saved under a name for each theme.
        EXPECT_TRUE(test::saveSnapshot(test::render(window, Palette::panel()),
                                       dark ? QStringLiteral("settings-blocks-dark")
                                            : QStringLiteral("settings-blocks-light")));
    }
}
