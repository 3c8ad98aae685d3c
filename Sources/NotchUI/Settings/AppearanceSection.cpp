/*
 * Builds the Appearance settings section from the shared Appearance object. Each picker is filled
 * from an enum's cases by items and writes back through writer, which parses the chosen raw value
 * and calls the matching setter; toggles call their setters directly. The section keeps no setting
 * of its own. Every listed Appearance change signal runs refresh, which reads every value back
 * into the rows, shows or hides the delay row along with hover opening, and repaints the swatches.
 * TintSwatch is a painted button that sets its tint when clicked and draws a ring while
 * Appearance's tint equals it.
 */
#include "NotchUI/Settings/AppearanceSection.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/ClosedPreview.h"
#include "NotchUI/Settings/NotchPreview.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsText.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace quillmere {

namespace {

// One entry per case, in allCases order: the title as the label and the raw string as the value
// the picker hands back.
template <typename Option> SettingsRow::Items items() {
    SettingsRow::Items out;
    for (Option option : allCases<Option>()) {
        out.append({title(option), rawValue(option)});
    }
    return out;
}

// The returned function keeps a pointer to the appearance, so the appearance must outlive it. A
// value whose string fromRawValue does not recognise calls nothing, and the setting stays as it
// was.
template <typename Option>
std::function<void(const QVariant&)> writer(void (Appearance::*set)(Option),
                                            Appearance& appearance) {
    Appearance* target = &appearance;
    return [target, set](const QVariant& value) {
        if (const auto option = fromRawValue<Option>(value.toString())) {
            (target->*set)(*option);
        }
    };
}

SettingsRow::Items delayItems() {
    SettingsRow::Items out;
    for (double delay : Appearance::allowedDelays) {
        out.append({AppearanceSection::delayTitle(delay), delay});
    }
    return out;
}

} // namespace

// For example, 0.25 gives round(250) = 250, shown as "250 мс". A positive 0.0004 rounds to 0 and
// shows "0 мс" rather than the instant title. A value of -1 or not a number shows the instant
// title.
QString AppearanceSection::delayTitle(double seconds) {
    // Not a number is not above 0; infinity has no milliseconds to show either.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return settingsText("appearance.delay.instant", "Мгновенно");
    }
    // Rounded as a double and written without a cast: a huge delay cannot overflow an integer.
    const double milliseconds = std::round(seconds * 1000);
    // With the 'f' format and no decimals, even a very large count is written out in digits, not
    // in exponent form.
    return QStringLiteral("%1 %2").arg(QString::number(milliseconds, 'f', 0),
                                       settingsText("appearance.delay.ms", "мс"));
}

// The swatch is not checkable: its ring comes from the appearance's tint, not from a button state.
// After a click, the repaint comes from the section's refresh, which updates every swatch when the
// tint changes.
TintSwatch::TintSwatch(Appearance& appearance, AccentTint tint, QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance), tint_(tint) {
    setToolTip(title(tint));
    setAccessibleName(title(tint));
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { appearance_.setTint(tint_); });
}

bool TintSwatch::isRinged() const {
    return appearance_.tint() == tint_;
}

// The ring circle is 28 across, and its 2-wide pen is centred on that line, so it reaches 29. That
// fits inside 30.
QSize TintSwatch::sizeHint() const {
    // The face is 22 points; the ring lies 3 points outside it and is 2 wide.
    return {30, 30};
}

void TintSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearance_.isDark();
    // A 22-point face centred in the widget, whatever size the layout gives it.
    const QRectF face(QRectF(rect()).center() - QPointF(11, 11), QSizeF(22, 22));
    painter.setPen(Qt::NoPen);
    // The tint's colour is resolved for the current dark or light state, so a change in darkness
    // needs a repaint; refresh does that.
    painter.setBrush(Palette::color(ink(tint_).resolved(dark)));
    painter.drawEllipse(face);
    if (isRinged()) {
        painter.setBrush(Qt::NoBrush);
        // The ring contrasts with the background: white when dark, black when light.
        painter.setPen(QPen(dark ? Qt::white : Qt::black, 2));
        painter.drawEllipse(face.adjusted(-3, -3, 3, 3));
    }
}

// The live preview is added in the initialiser list, before any card exists, so it sits above them
// all.
AppearanceSection::AppearanceSection(Appearance& appearance, QWidget* parent)
    : SettingsSection(settingsText("settings.appearance", "Вид"), parent), appearance_(appearance),
      preview_(add(new NotchPreview)) {
    // The toggles' handlers capture this pointer rather than the section.
    Appearance* a = &appearance_;

    // 1: theme.
    SettingsCard* themeCard = addCard();
    // The theme row's summary depends on the chosen theme, so refresh resets the summary along
    // with the current value.
    theme_ = SettingsRow::picker(settingsText("appearance.theme", "Тема панели"),
                                 summary(appearance_.theme()), items<NotchTheme>(),
                                 rawValue(appearance_.theme()),
                                 writer<NotchTheme>(&Appearance::setTheme, appearance_));
    themeCard->addWidget(theme_);

    // 2: accent swatches.
    SettingsCard* tintCard = addCard();
    tintCard->addWidget(new SettingsRowText(
        settingsText("appearance.tint", "Акцент"),
        settingsText("appearance.tint.summary",
                     "Цвет активных элементов: точки страниц, ползунки, включённые тумблеры.")));
    auto* swatchRow = new QWidget;
    auto* swatchLayout = new QHBoxLayout(swatchRow);
    swatchLayout->setContentsMargins(0, 2, 0, 0);
    // Each 30-point swatch has 4 points of room around its 22-point face, so faces end up 4 + 2 +
    // 4 = 10 points apart.
    swatchLayout->setSpacing(10 - 8); // the swatches carry 4 points of ring room on each side
    for (AccentTint tint : allCases<AccentTint>()) {
        // The swatches belong to the row widget; swatches_ only lists them so that refresh can
        // repaint each one.
        auto* swatch = new TintSwatch(appearance_, tint, swatchRow);
        swatches_.append(swatch);
        swatchLayout->addWidget(swatch);
    }
    swatchLayout->addStretch(1);
    tintCard->addWidget(swatchRow);

    // 3: size, corners, density.
    SettingsCard* sizeCard = addCard();
    scale_ = SettingsRow::picker(settingsText("appearance.scale", "Размер панели"),
                                 settingsText("appearance.scale.summary",
                                              "Ширина раскрытой панели и кегль текста внутри неё."),
                                 items<PanelScale>(), rawValue(appearance_.scale()),
                                 writer<PanelScale>(&Appearance::setScale, appearance_));
    sizeCard->addWidget(scale_);
    sizeCard->addDivider();
    corner_ = SettingsRow::picker(settingsText("appearance.corner", "Скругление"),
                                  settingsText("appearance.corner.summary",
                                               "Нижние углы панели: от строгих до почти круглых."),
                                  items<CornerStyle>(), rawValue(appearance_.corner()),
                                  writer<CornerStyle>(&Appearance::setCorner, appearance_));
    sizeCard->addWidget(corner_);
    sizeCard->addDivider();
    density_ =
        SettingsRow::picker(settingsText("appearance.density", "Плотность"),
                            settingsText("appearance.density.summary",
                                         "Сколько воздуха между элементами внутри страницы."),
                            items<Density>(), rawValue(appearance_.density()),
                            writer<Density>(&Appearance::setDensity, appearance_));
    sizeCard->addWidget(density_);

    // 4: motion and shadow.
    SettingsCard* motionCard = addCard();
    speed_ = SettingsRow::picker(
        settingsText("appearance.speed", "Скорость анимаций"),
        settingsText("appearance.speed.summary",
                     "«Без анимаций» — панель появляется мгновенно, без пружины."),
        items<MotionSpeed>(), rawValue(appearance_.speed()),
        writer<MotionSpeed>(&Appearance::setSpeed, appearance_));
    motionCard->addWidget(speed_);
    motionCard->addDivider();
    shadow_ = SettingsRow::toggle(
        settingsText("appearance.shadow", "Тень под панелью"),
        settingsText("appearance.shadow.summary",
                     "Отделяет панель от светлых обоев; на тёмных её можно убрать."),
        appearance_.showsShadow(), [a](bool on) { a->setShowsShadow(on); });
    motionCard->addWidget(shadow_);

    // 5: collapsed style with its miniature; the row's items align to the top.
    SettingsCard* closedCard = addCard();
    closed_ = SettingsRow::picker(settingsText("appearance.closed", "Схлопнутый вид"),
                                  summary(appearance_.closedStyle()), items<ClosedStyle>(),
                                  rawValue(appearance_.closedStyle()),
                                  writer<ClosedStyle>(&Appearance::setClosedStyle, appearance_));
    // If the row's layout is not a box layout, alignment is left as it is. Only widget items are
    // aligned: spacers and nested layouts give null from widget() and are skipped.
    if (auto* row = qobject_cast<QBoxLayout*>(closed_->layout())) {
        for (int i = 0; i < row->count(); ++i) {
            if (QWidget* item = row->itemAt(i)->widget()) {
                row->setAlignment(item, Qt::AlignTop);
            }
        }
    }
    closedCard->addWidget(closed_);
    closedPreview_ = new ClosedPreview;
    closedCard->addWidget(closedPreview_);

    // 6: screen.
    SettingsCard* screenCard = addCard();
    screen_ = SettingsRow::picker(settingsText("appearance.screen", "Экран"),
                                  summary(appearance_.screen()), items<ScreenTarget>(),
                                  rawValue(appearance_.screen()),
                                  writer<ScreenTarget>(&Appearance::setScreen, appearance_));
    screenCard->addWidget(screen_);

    // 7: hover opening, and its delay while it is on.
    SettingsCard* hoverCard = addCard();
    hover_ =
        SettingsRow::toggle(settingsText("appearance.hover", "Раскрывать по наведению"),
                            settingsText("appearance.hover.summary",
                                         "Выключено — панель открывается только кликом по вырезу."),
                            appearance_.opensOnHover(), [a](bool on) { a->setOpensOnHover(on); });
    hoverCard->addWidget(hover_);
    // The divider is kept in a field so that refresh can hide it together with the delay row.
    delayDivider_ = new SettingsDivider(Qt::Horizontal);
    hoverCard->addWidget(delayDivider_);
    delay_ = SettingsRow::picker(
        settingsText("appearance.delay", "Задержка раскрытия"),
        settingsText(
            "appearance.delay.summary",
            "Сколько курсор должен постоять над вырезом. Больше — реже случайные раскрытия."),
        delayItems(), appearance_.hoverDelay(),
        [a](const QVariant& value) { a->setHoverDelay(value.toDouble()); });
    hoverCard->addWidget(delay_);

    // 8: reset, at once and without a dialog.
    SettingsCard* resetCard = addCard();
    auto* button = new QPushButton(settingsText("appearance.reset.button", "Сбросить"));
    button->setAutoDefault(false);
    // The reset takes effect at once; the rows follow through the change signals that reset
    // triggers.
    connect(button, &QPushButton::clicked, this, [a] { a->reset(); });
    reset_ = button;
    resetCard->addWidget(new SettingsRow(
        settingsText("appearance.reset", "Вернуть вид по умолчанию"),
        settingsText("appearance.reset.summary",
                     "Чёрная панель, обычный размер, мягкое скругление, листание двумя пальцами."),
        button));

    // One initialiser list of member-function pointers, so every signal listed must have the same
    // type. The system darkness signal is included so that the swatches repaint with their newly
    // resolved colours.
    for (auto signal :
         {&Appearance::themeChanged, &Appearance::tintChanged, &Appearance::scaleChanged,
          &Appearance::cornerChanged, &Appearance::densityChanged, &Appearance::speedChanged,
          &Appearance::showsShadowChanged, &Appearance::closedStyleChanged,
          &Appearance::screenChanged, &Appearance::opensOnHoverChanged,
          &Appearance::hoverDelayChanged, &Appearance::systemIsDarkChanged}) {
        connect(&appearance_, signal, this, &AppearanceSection::refresh);
    }
    // Sets every row, and the delay row's visibility, from the current appearance; until then the
    // divider and delay row are visible whatever hover opening holds.
    refresh();
}

void AppearanceSection::refresh() {
    theme_->setCurrent(rawValue(appearance_.theme()));
    theme_->setSummary(summary(appearance_.theme()));
    scale_->setCurrent(rawValue(appearance_.scale()));
    corner_->setCurrent(rawValue(appearance_.corner()));
    density_->setCurrent(rawValue(appearance_.density()));
    speed_->setCurrent(rawValue(appearance_.speed()));
    shadow_->setChecked(appearance_.showsShadow());
    closed_->setCurrent(rawValue(appearance_.closedStyle()));
    closed_->setSummary(summary(appearance_.closedStyle()));
    screen_->setCurrent(rawValue(appearance_.screen()));
    screen_->setSummary(summary(appearance_.screen()));
    hover_->setChecked(appearance_.opensOnHover());
    delay_->setCurrent(appearance_.hoverDelay());
    // Off, the card holds the switch alone; the stored delay stays for when it comes back on.
    const bool hover = appearance_.opensOnHover();
    delayDivider_->setVisible(hover);
    delay_->setVisible(hover);
    // The repaint moves the ring to the current tint and resolves each face again for dark or
    // light.
    for (QAbstractButton* swatch : swatches_) {
        swatch->update();
    }
}

} // namespace quillmere
