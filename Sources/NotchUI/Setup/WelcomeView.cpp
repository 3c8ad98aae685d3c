/*
 * Builds the welcome window's content: a header band, a scrolling list with one WelcomeRow per
 * setup step, and a footer band. input() gathers the facts afresh from the model, the preferences,
 * the shared Appearance and the probes. evaluate() turns them into checklist items, a pending
 * count and the header texts. reevaluate() then hands each item to its row, together with the
 * title from buttonTitle. Model, preference and appearance signals all lead back to reevaluate(),
 * and appearance changes restyle first. Row buttons go through press(), which picks the step's
 * action. build() must run before restyle() and reevaluate(), since both use the widgets it
 * creates.
 */
#include "NotchUI/Setup/WelcomeView.h"

#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/System/LaunchAtLogin.h"
#include "NotchCore/Voice/AccessibilityAccess.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Settings/SettingsLabel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace quillmere {

namespace {

// Changes only the WindowText role of a copy of the label's own palette, so the label's other
// roles stay as they were.
void paint(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Plain text keeps item details and the service's reason from being read as rich text. Leading
// alignment follows the layout direction.
QLabel* wrapping(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // A new policy drops the height-for-width that word wrap set; without it the list is
    // as tall as its lines at their narrowest and ends in a blank band.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// A standard divider painted in the hairline colour.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::stroke()); }
};

// A band with the card fill behind it.
class Band final : public QWidget {
public:
    explicit Band(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surface()); }
};

// Unknown maps to none rather than false, so the checklist can tell "not asked yet" from
// "refused". A value matching no case also ends up as none.
std::optional<bool> granted(CalendarAccess access) {
    switch (access) {
    case CalendarAccess::granted:
        return true;
    case CalendarAccess::denied:
        return false;
    case CalendarAccess::unknown:
        break;
    }
    return std::nullopt;
}

// Same three-way mapping as the calendar overload, for reminder access.
std::optional<bool> granted(ReminderAccess access) {
    switch (access) {
    case ReminderAccess::granted:
        return true;
    case ReminderAccess::denied:
        return false;
    case ReminderAccess::unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

// The first lambda keeps the address of `defaults`, so that store must outlive every copy of the
// returned Probes. The microphone probe always answers true. Accessibility points at the shared
// instance.
WelcomeView::Probes WelcomeView::Probes::live(DefaultsStore& defaults) {
    DefaultsStore* store = &defaults;
    return {[store] { return NotificationService::accessWasGrantedBefore(*store); },
            []() -> std::optional<bool> { return true; },
            [] { return LaunchAtLogin::needsApproval(); }, &AccessibilityAccess::shared()};
}

// Returns none where a step offers no button, and the row then hides it. For example, (launch,
// optional) gives the enable title, which press() handles by switching the preference on itself.
// (launch, action) gives the open-settings title and goes to the login items. The hot key offers
// its button in every status but done.
std::optional<QString> WelcomeView::buttonTitle(SetupStep step, SetupStatus status) {
    using S = SetupStatus;
    const auto open = [] {
        return L10n::text(QStringLiteral("setup.button.open"), QStringLiteral("Открыть настройки"));
    };
    switch (step) {
    case SetupStep::notifications:
        if (status == S::action) {
            return L10n::text(QStringLiteral("setup.button.grant"), QStringLiteral("Подробнее"));
        }
        break;
    case SetupStep::focus:
        if (status == S::action || status == S::optional || status == S::checking) {
            return L10n::text(QStringLiteral("setup.button.install"), QStringLiteral("Установить"));
        }
        break;
    case SetupStep::calendar:
    case SetupStep::reminders:
        // Their folders are the user's to make or fix; "Проверить снова" reads them again.
        break;
    case SetupStep::microphone:
        if (status == S::action) {
            return open();
        }
        break;
    case SetupStep::accessibility:
        if (status == S::action || status == S::optional) {
            return L10n::text(QStringLiteral("setup.button.allow"), QStringLiteral("Разрешить"));
        }
        break;
    case SetupStep::hotKey:
        if (status != S::done) {
            return L10n::text(QStringLiteral("setup.button.choose"), QStringLiteral("Выбрать"));
        }
        break;
    case SetupStep::launch:
        if (status == S::action) {
            return open();
        }
        if (status == S::optional) {
            return L10n::text(QStringLiteral("setup.button.enable"), QStringLiteral("Включить"));
        }
        break;
    }
    return std::nullopt;
}

// A pure function of the input: pending counts the items whose status needsAction reports. For
// example, three such items give the pending title and a headline with %1 replaced by 3. Zero
// gives the done texts.
WelcomeView::Evaluation WelcomeView::evaluate(const SetupChecklist::Input& input) {
    Evaluation out;
    out.items = SetupChecklist::items(input);
    out.pending =
        int(std::count_if(out.items.cbegin(), out.items.cend(),
                          [](const SetupItem& item) { return needsAction(item.status); }));
    if (out.pending < 1) {
        out.title = L10n::text(QStringLiteral("setup.title.done"),
                               QStringLiteral("Quillmere готов к работе"));
        out.headline = L10n::text(QStringLiteral("setup.headline.done"),
                                  QStringLiteral("Всё, что нужно, уже разрешено. Это окно можно "
                                                 "закрыть."));
    } else {
        out.title = L10n::text(QStringLiteral("setup.title.pending"),
                               QStringLiteral("Осталось несколько шагов"));
        out.headline = L10n::text(QStringLiteral("setup.headline.pending"),
                                  QStringLiteral("Шагов осталось: %1. Приложение не выдаёт "
                                                 "разрешения само — их даёт владелец компьютера."))
                           .arg(QString::number(out.pending));
    }
    return out;
}

// build() runs first, so every label and row exists before any connected signal can call
// reevaluate().
WelcomeView::WelcomeView(AppModel& model, Preferences& preferences, SettingsActions actions,
                         std::function<void()> onClose, Probes probes, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), actions_(std::move(actions)),
      onClose_(std::move(onClose)), probes_(std::move(probes)) {
    setMinimumSize(560, 520);
    build();

    const auto again = [this] { reevaluate(); };
    // Each of these model signals changes a fact that input() reads, so each triggers a full
    // re-evaluation.
    for (auto signal : {&AppModel::accessRevisionChanged, &AppModel::notificationStateChanged,
                        &AppModel::notificationPreferencesChanged,
                        &AppModel::focusShortcutsInstalledChanged, &AppModel::calendarAccessChanged,
                        &AppModel::reminderAccessChanged, &AppModel::hotKeyConflictChanged}) {
        connect(&model_, signal, this, again);
    }
    for (auto signal : {&Preferences::modulesChanged, &Preferences::showsSetupChanged,
                        &Preferences::launchAtLoginChanged, &Preferences::launchNoteChanged}) {
        connect(&preferences_, signal, this, again);
    }
    Appearance& appearance = Appearance::shared();
    connect(&appearance, &Appearance::hotKeyChanged, this, again);
    for (auto signal : {&Appearance::themeChanged, &Appearance::tintChanged,
                        &Appearance::scaleChanged, &Appearance::systemIsDarkChanged}) {
        // Theme, tint, scale and dark mode change fonts and colours, so the view restyles before
        // the texts are set again.
        connect(&appearance, signal, this, [this] {
            restyle();
            reevaluate();
        });
    }
    // Without an accessibility probe none of this is wired, and input() counts accessibility as
    // not trusted.
    if (probes_.accessibility) {
        AccessibilityAccess* access = probes_.accessibility;
        connect(access, &AccessibilityAccess::isTrustedChanged, this, again);
        // Every re-check asks the accessibility layer again; its answer comes later.
        connect(&model_, &AppModel::accessRevisionChanged, access, &AccessibilityAccess::refresh);
        // The first answer arrives later through isTrustedChanged, which re-evaluates. Until then
        // the row shows whatever isTrusted() reports now.
        access->refresh();
    }
    restyle();
    reevaluate();
}

// Stacks, top to bottom: header, hairline, scrolling list (the only stretching part), hairline,
// footer. The hairlines are kept in dividers_ so restyle() can repaint them.
void WelcomeView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new Band(this);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(20, 20, 20, 20);
    headerLayout->setSpacing(6);
    title_ = new QLabel(header_);
    title_->setTextFormat(Qt::PlainText);
    headline_ = wrapping(header_);
    hint_ = wrapping(header_);
    headerLayout->addWidget(title_);
    headerLayout->addWidget(headline_);
    headerLayout->addWidget(hint_);
    layout->addWidget(header_);

    dividers_.append(new Hairline(this));
    layout->addWidget(dividers_.last());

    // No parent here: the scroll view created below takes the list as its content.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    // The list is as tall as its rows at the width it gets: the rows' minimum heights are those
    // of their wrapped texts at their narrowest, which would leave a blank band below the last.
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(20, 20, 20, 20);
    listLayout->setSpacing(12);
    // One row per SetupStep case, in the enum's order. The click lambda reads the row's status at
    // click time, so press() sees the status from the latest evaluation, not the one at build
    // time.
    for (SetupStep step : allCases<SetupStep>()) {
        auto* row = new WelcomeRow(step, list);
        connect(row->button(), &QPushButton::clicked, this,
                [this, row] { press(row->step(), row->status()); });
        rows_.append(row);
        listLayout->addWidget(row);
    }
    // Without this stretch, the rows would spread over any extra height when the list is shorter
    // than the viewport.
    listLayout->addStretch(1);
    // The list rests with a row's top at its top edge, as the notch's lists do, and keeps the
    // window's font and its scroll bar.
    auto* scroll = new FadingScrollView(0, list, this);
    // A default QFont gives the scroll view the application's font rather than one from its
    // parent.
    scroll->setFont(QFont());
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    dividers_.append(new Hairline(this));
    layout->addWidget(dividers_.last());

    footer_ = new Band(this);
    auto* footerLayout = new QHBoxLayout(footer_);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    footerLayout->setSpacing(12);
    showAgain_ = new QCheckBox(footer_);
    showAgain_->setText(
        L10n::text(QStringLiteral("setup.showAgain"), QStringLiteral("Показывать при запуске")));
    // A user toggle writes straight to the preferences. reevaluate() sets the box under a signal
    // blocker, so its own updates do not come back here.
    connect(showAgain_, &QCheckBox::toggled, this,
            [this](bool checked) { preferences_.setShowsSetup(checked); });
    recheck_ = new QPushButton(
        L10n::text(QStringLiteral("setup.recheck"), QStringLiteral("Проверить снова")), footer_);
    connect(recheck_, &QPushButton::clicked, this, &WelcomeView::recheck);
    done_ = new QPushButton(L10n::text(QStringLiteral("setup.done"), QStringLiteral("Готово")),
                            footer_);
    // The default button is what Return targets. The row buttons turn auto-default off so they
    // never take that role.
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &WelcomeView::finish);
    footerLayout->addWidget(showAgain_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(recheck_);
    footerLayout->addWidget(done_);
    layout->addWidget(footer_);
}

// Header fonts come from Typo::scaled, so a scale change resizes them. The bands and hairlines
// read the palette when they paint, so an update() is all they need.
void WelcomeView::restyle() {
    paint(title_, Typo::scaled(16, QFont::DemiBold), Palette::textPrimary());
    paint(headline_, Typo::scaled(13, QFont::Normal), Palette::textSecondary());
    paint(hint_, Typo::scaled(11, QFont::Normal), Palette::textTertiary());
    showAgain_->setFont(Typo::scaled(11, QFont::Normal));
    QPalette box = showAgain_->palette();
    box.setColor(QPalette::WindowText, Palette::textSecondary());
    showAgain_->setPalette(box);
    for (WelcomeRow* row : rows_) {
        row->restyle();
    }
    for (QWidget* divider : dividers_) {
        divider->update();
    }
    header_->update();
    footer_->update();
}

// A linear search over the rows. It gives nullptr for a step that has no row.
WelcomeRow* WelcomeView::row(SetupStep step) const {
    for (WelcomeRow* row : rows_) {
        if (row->step() == step) {
            return row;
        }
    }
    return nullptr;
}

// Each field is read at call time, with nothing cached. A missing notification or launch probe
// counts as false, and a missing microphone probe as none (not asked).
SetupChecklist::Input WelcomeView::input() const {
    const auto& state = model_.notificationState();
    using Kind = NotificationService::State::Kind;
    SetupChecklist::Input in;
    in.notificationsEnabled = preferences_.isEnabled(NotchModule::notifications);
    in.notificationsRunning = state.kind() == Kind::running;
    in.notificationsLimited = state.kind() == Kind::limited;
    in.notificationsNeedAccess = state.kind() == Kind::needsAccess;
    in.notificationsAccessWasGranted =
        probes_.notificationAccessWasGranted && probes_.notificationAccessWasGranted();
    // In the notifications page's words, with the service's reason bounded as the settings do.
    const auto pageWords = [&state] {
        return SettingsLabel::bounded(NotificationStatus::presentation(state, true, false).text,
                                      messageLimit);
    };
    if (state.kind() == Kind::unavailable) {
        in.notificationsUnavailable = pageWords();
    } else if (state.kind() == Kind::waiting) {
        in.notificationsWaiting = pageWords();
    }
    in.onlyInNotch = model_.notificationPreferences().onlyInNotch;
    in.controlEnabled = preferences_.isEnabled(NotchModule::control);
    in.focusInstalled = model_.focusShortcutsInstalled();
    in.calendarEnabled = preferences_.isEnabled(NotchModule::calendar);
    in.calendarGranted = granted(model_.calendarAccess());
    in.plannerEnabled = preferences_.isEnabled(NotchModule::planner);
    in.remindersGranted = granted(model_.reminderAccess());
    in.voiceEnabled = preferences_.isEnabled(NotchModule::voice);
    // The probe's own none passes through, so "not asked" stays distinct from false.
    in.microphoneGranted =
        probes_.microphoneGranted ? probes_.microphoneGranted() : std::optional<bool>();
    in.accessibilityTrusted = probes_.accessibility && probes_.accessibility->isTrusted();
    // With no hot key set, the field keeps its default.
    if (const auto key = Appearance::shared().hotKey()) {
        in.hotKey = key->display();
    }
    in.hotKeyConflict = model_.hotKeyConflict();
    in.launchAtLogin = preferences_.launchAtLogin();
    in.launchNeedsApproval = probes_.launchNeedsApproval && probes_.launchNeedsApproval();
    return in;
}

// The hint is set on every pass, so it follows a change of language. Items whose step has no row
// are skipped.
void WelcomeView::reevaluate() {
    evaluation_ = evaluate(input());
    title_->setText(evaluation_.title);
    headline_->setText(evaluation_.headline);
    hint_->setText(L10n::text(QStringLiteral("setup.hint"),
                              QStringLiteral("Наведите курсор на вырез — панель раскроется. "
                                             "Страницы листаются стрелками, свайпом и точками "
                                             "под панелью.")));
    for (const SetupItem& item : evaluation_.items) {
        if (WelcomeRow* target = row(item.step)) {
            // A refused login item would otherwise put the switch back without a word.
            std::optional<QString> note;
            // Only the launch row gets a note. Every other row receives none, which hides its
            // note.
            if (item.step == SetupStep::launch) {
                note = preferences_.launchNote();
            }
            target->present(item, buttonTitle(item.step, item.status), note);
        }
    }
    // Blocks toggled while the box is set from the preference, so showsSetup is not written back.
    const QSignalBlocker blocker(showAgain_);
    showAgain_->setChecked(preferences_.showsSetup());
}

// Calendar and reminders do nothing, matching buttonTitle, which offers them no button.
void WelcomeView::press(SetupStep step, SetupStatus status) {
    // Calls a copy of the action, so the callable stays alive even if the stored function is
    // reassigned while it runs. An empty action is skipped.
    const auto run = [](const std::function<void()>& action) {
        if (action) {
            const auto copy = action;
            copy();
        }
    };
    switch (step) {
    case SetupStep::notifications:
        run(actions_.openFullDiskAccess);
        break;
    case SetupStep::focus:
        run(actions_.installFocusShortcuts);
        break;
    case SetupStep::calendar:
    case SetupStep::reminders:
        break;
    case SetupStep::microphone:
        run(actions_.openMicrophoneAccess);
        break;
    case SetupStep::accessibility:
        run(actions_.openAccessibilityAccess);
        break;
    case SetupStep::hotKey:
        run(actions_.chooseHotKey);
        break;
    case SetupStep::launch:
        // In the optional status, launch at login is switched on here and the view re-evaluates at
        // once. In any other status, the system's login items open.
        if (status == SetupStatus::optional) {
            preferences_.setLaunchAtLogin(true);
            ++tick_;
            reevaluate();
        } else {
            run(actions_.openLoginItems);
        }
        break;
    }
}

// Asks the model to check access again, counts the tick and re-evaluates now with whatever the
// facts are at this moment.
void WelcomeView::recheck() {
    model_.recheckAccess();
    ++tick_;
    reevaluate();
}

// Clears show-at-launch before closing, so the setting is stored even if the close callback tears
// down the view. The callback is copied for the same reason as in press().
void WelcomeView::finish() {
    preferences_.setShowsSetup(false);
    if (onClose_) {
        const auto close = onClose_;
        close();
    }
}

// animateClick shows the press briefly and then emits clicked, which runs finish(). This happens
// wherever focus is in the window.
void WelcomeView::keyPressEvent(QKeyEvent* event) {
    // Return presses the window's default button, "Готово".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        done_->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The base handler runs first. A palette change then repaints the view.
void WelcomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

// A new row starts in the checking status with its button hidden, until the first present().
WelcomeRow::WelcomeRow(SetupStep step, QWidget* parent) : QWidget(parent), step_(step) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    // The fixed width keeps every row's texts starting at the same x, whatever symbol is shown.
    statusIcon_ = new SymbolView(symbol(status_), 16, tone(status_), this);
    statusIcon_->setFixedWidth(22);
    statusIcon_->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(statusIcon_, 0, Qt::AlignTop);

    // The texts live in a widget of their own, so the row asks them for the height their
    // wrapped lines need at the width they get.
    auto* column = new QWidget(this);
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(7);
    stepIcon_ = new SymbolView(quillmere::symbol(step), 11, Palette::textTertiary(), column);
    title_ = new QLabel(quillmere::title(step), column);
    title_->setTextFormat(Qt::PlainText);
    titleRow->addWidget(stepIcon_, 0, Qt::AlignVCenter);
    titleRow->addWidget(title_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    summary_ = wrapping(column);
    summary_->setText(quillmere::summary(step));
    texts->addWidget(summary_);
    detail_ = wrapping(column);
    detail_->setContentsMargins(0, 2, 0, 0);
    texts->addWidget(detail_);
    note_ = wrapping(column);
    note_->hide();
    texts->addWidget(note_);
    layout->addWidget(column, 1);

    layout->addSpacing(8);
    button_ = new QPushButton(this);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button_->setAutoDefault(false);
    button_->hide();
    layout->addWidget(button_, 0, Qt::AlignTop);
    setAccessibleName(quillmere::title(step));
}

// Symbol name per status. A value matching no case gives an empty name.
QString WelcomeRow::symbol(SetupStatus status) {
    switch (status) {
    case SetupStatus::done:
        return QStringLiteral("checkmark.circle.fill");
    case SetupStatus::action:
        return QStringLiteral("exclamationmark.triangle.fill");
    case SetupStatus::optional:
        return QStringLiteral("circle.dashed");
    case SetupStatus::checking:
        return QStringLiteral("hourglass");
    case SetupStatus::off:
        return QStringLiteral("moon.zzz");
    }
    return {};
}

// Colour per status, also used for the detail text. Optional and checking share the secondary
// colour, and an unmatched value gets it too.
QColor WelcomeRow::tone(SetupStatus status) {
    switch (status) {
    case SetupStatus::done:
        return Palette::success();
    case SetupStatus::action:
        return Palette::warning();
    case SetupStatus::optional:
    case SetupStatus::checking:
        return Palette::textSecondary();
    case SetupStatus::off:
        return Palette::textTertiary();
    }
    return Palette::textSecondary();
}

// The note is visible only when it is given and not empty. With no button title, the button keeps
// its previous text but is hidden. Its accessible name pairs the button title with the step's
// title.
void WelcomeRow::present(const SetupItem& item, const std::optional<QString>& buttonTitle,
                         const std::optional<QString>& note) {
    status_ = item.status;
    detail_->setText(item.detail);
    note_->setText(note.value_or(QString()));
    note_->setVisible(note.has_value() && !note->isEmpty());
    if (buttonTitle) {
        button_->setText(*buttonTitle);
        button_->setAccessibleName(*buttonTitle + QLatin1Char(' ') + quillmere::title(step_));
    }
    button_->setVisible(buttonTitle.has_value());
    restyle();
}

// The status icon is reset here, so present() only has to store the status. Row fonts follow
// Appearance's font size, not Typo::scaled.
void WelcomeRow::restyle() {
    statusIcon_->setSymbol(symbol(status_));
    statusIcon_->setColor(tone(status_));
    stepIcon_->setColor(Palette::textTertiary());
    paint(title_, Fonts::font(Appearance::shared().fontSize(13), QFont::DemiBold),
          Palette::textPrimary());
    paint(summary_, Fonts::font(Appearance::shared().fontSize(11), QFont::Normal),
          Palette::textSecondary());
    paint(detail_, Fonts::font(Appearance::shared().fontSize(11), QFont::Normal), tone(status_));
    paint(note_, Fonts::font(Appearance::shared().fontSize(11), QFont::Normal), Palette::warning());
    update();
}

// Rows needing action get a 1-pixel border in the warning colour at 40% alpha, and all others a
// 0.6-pixel stroke. Insetting by half the pen width keeps the stroke inside the widget: with width
// 1, every edge moves in by 0.5.
void WelcomeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool action = status_ == SetupStatus::action;
    const double width = action ? 1 : 0.6;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 12,
                         12);
    painter.fillPath(shape, Palette::surface());
    QColor stroke = Palette::stroke();
    if (action) {
        stroke = Palette::warning();
        stroke.setAlphaF(0.4f);
    }
    painter.strokePath(shape, QPen(stroke, width));
}

} // namespace quillmere
