/*
 * Builds the control page: a status strip painted at the top, up to three slider rows for volume
 * and display and keyboard brightness, and a grid of toggle tiles, all positioned by hand in
 * layoutChildren(). sync() copies the model's and the system controls' state into the rows and
 * tiles, decides which are present, lays them out again and repaints. It runs on construction, on
 * many model and control signals and on appearance changes. Hints replace the strip for
 * hintDuration, timed through the scheduler, and reportVisibility tracks whether the page is
 * really on screen so fresh readings are requested only then.
 */
#include "NotchUI/Pages/ControlPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchUI/Components/ControlTile.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/SliderRow.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowAppearance.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere {

namespace {

// The fixed tile order: a present tile's grid cell is its rank among the present tiles in this
// order.
constexpr std::array allTiles{ControlPage::Tile::bluetooth,    ControlPage::Tile::wifi,
                              ControlPage::Tile::focus,        ControlPage::Tile::caffeine,
                              ControlPage::Tile::theme,        ControlPage::Tile::output,
                              ControlPage::Tile::displaySleep, ControlPage::Tile::lock};

// The three signal bars: fixed sizes, not scaled with the appearance.
constexpr double controlBarWidth = 3;
constexpr double controlBarGap = 2;

// Scales a base spacing through the appearance padding; the layout uses bases 6 and 7.
double controlPad(double base) {
    return Appearance::shared().padding(base);
}

} // namespace

// A null scheduler falls back to the shared QtScheduler, held by reference from here on.
ControlPage::ControlPage(AppModel& model, Scheduler* scheduler, Panes panes, QWidget* parent)
    : QWidget(parent), model_(&model),
      scheduler_(scheduler ? *scheduler : static_cast<Scheduler&>(QtScheduler::shared())),
      panes_(std::move(panes)) {
    // Each slider callback captures this guarded pointer and does nothing once the model is gone.
    QPointer<AppModel> owner = model_;
    // The three callbacks are the mute toggle, the drag and the release.
    volumeRow_ = new SliderRow(
        model.volume().symbol(), model.volume().level, std::nullopt,
        [owner] {
            if (owner) {
                owner->toggleMute();
            }
        },
        [owner](double fraction) {
            // Shown while dragging; the machine hears only the release.
            if (owner) {
                // While dragging, only the model's volume level changes, so the row and the strip
                // follow the finger.
                owner->modifyVolume([fraction](VolumeInfo& v) { v.level = float(fraction); });
            }
        },
        [owner](double fraction) {
            if (owner) {
                // On release the level goes to the model's setVolume.
                owner->setVolume(float(fraction));
            }
        },
        this);

    SystemControls& controls = model.controls();
    // The brightness rows start at 0, and sync fills in the real values. Each setter gets false
    // while dragging and true on release.
    displayRow_ = new SliderRow(
        QStringLiteral("sun.max.fill"), 0, std::nullopt, {},
        [&controls](double f) { controls.setDisplayBrightness(float(f), false); },
        [&controls](double f) { controls.setDisplayBrightness(float(f), true); }, this);
    keyboardRow_ = new SliderRow(
        QStringLiteral("keyboard"), 0, std::nullopt, {},
        [&controls](double f) { controls.setKeyboardBrightness(float(f), false); },
        [&controls](double f) { controls.setKeyboardBrightness(float(f), true); }, this);

    // Every tile starts untitled and off; sync gives it its symbol, title, state and tint.
    const auto make = [this](Tile kind, std::function<void()> action) {
        tiles_[kind] =
            new ControlTile(QString(), QString(), false, std::nullopt, std::move(action), this);
    };
    make(Tile::bluetooth, [this] { clickBluetooth(); });
    make(Tile::wifi, [this] {
        if (model_ && model_->wifiHandler) {
            // The handler is copied before the call and gets the opposite of the current Wi-Fi
            // power state.
            const auto handler = model_->wifiHandler;
            handler(!model_->network().isWiFiPowered);
        }
    });
    make(Tile::focus, [this] { clickFocus(); });
    make(Tile::caffeine, [this] {
        if (model_) {
            model_->controls().toggleCaffeine();
        }
    });
    make(Tile::theme, [this] {
        if (model_) {
            model_->controls().toggleAppearance();
        }
    });
    make(Tile::output, [this] { cycleOutput(); });
    make(Tile::displaySleep, [this] {
        // A hint appears only when sleepDisplay reports failure; success shows nothing.
        if (model_ && !model_->controls().sleepDisplay()) {
            showHint(L10n::text(QStringLiteral("control.displaySleep.failed"),
                                QStringLiteral("Система не дала погасить экран")));
        }
    });
    make(Tile::lock, [this] {
        if (model_ && !model_->controls().lockScreen()) {
            showHint(L10n::text(QStringLiteral("control.lock.failed"),
                                QStringLiteral("Система не дала заблокировать экран")));
        }
    });

    const auto resync = [this] { sync(); };
    // All of these signals share one member-function-pointer type, which is what lets them sit in
    // a single initializer list.
    for (const auto signal :
         {&AppModel::powerChanged, &AppModel::volumeChanged, &AppModel::networkChanged,
          &AppModel::focusChanged, &AppModel::isFocusAvailableChanged}) {
        connect(&model, signal, this, resync);
    }
    for (const auto signal :
         {&SystemControls::displayBrightnessChanged, &SystemControls::keyboardBrightnessChanged,
          &SystemControls::isBluetoothOnChanged, &SystemControls::isCaffeineOnChanged,
          &SystemControls::isDarkChanged, &SystemControls::outputsChanged,
          &SystemControls::isSoundAvailableChanged, &SystemControls::bluetoothAccessChanged}) {
        connect(&controls, signal, this, resync);
    }
    connect(&controls, &SystemControls::appearanceRefused, this, [this] {
        showHint(L10n::text(QStringLiteral("control.theme.denied"),
                            QStringLiteral("Рабочий стол не дал сменить тему")));
    });
    connect(&controls, &SystemControls::caffeineRefused, this, [this] {
        showHint(L10n::text(QStringLiteral("control.caffeine.denied"),
                            QStringLiteral("Сеанс не дал запретить сон экрана")));
    });
    // Only while the page is on screen does each tick ask the system controls to refresh.
    connect(&model, &AppModel::tickChanged, this, [this] {
        if (onScreen_ && model_) {
            model_->controls().refresh();
        }
    });
    // A mode or page change re-evaluates being on screen with the widget's current visibility.
    const auto follow = [this] { reportVisibility(isVisible()); };
    connect(&model.state(), &NotchState::modeChanged, this, follow);
    connect(&model.state(), &NotchState::pageChanged, this, follow);
    followAppearance(this, [this] { sync(); });
    sync();
}

// Cancels any pending hint timers so none fires after the page is gone.
ControlPage::~ControlPage() {
    for (ScheduledTask& task : hintTasks_) {
        task.cancel();
    }
}

QSize ControlPage::sizeHint() const {
    return {470, 220};
}

// ---- What the page shows.

std::optional<QColor> ControlPage::powerTint() const {
    // No battery gives no tint. Charging gives the success colour; plugged in or above 20 % gives
    // primary text; anything else gives danger. So 20 % unplugged is danger, and 21 % is primary.
    if (!model_->power()) {
        return std::nullopt;
    }
    const PowerInfo& power = *model_->power();
    if (power.isCharging) {
        return Palette::success();
    }
    if (power.isPluggedIn || power.percent > 20) {
        return Palette::textPrimary();
    }
    return Palette::danger();
}

// The first case that applies wins: charging with a positive time to full, charging, a positive
// time to empty, plugged in, on battery. No battery gives nothing, and the strip then draws no
// subtitle.
std::optional<QString> ControlPage::powerSubtitle() const {
    if (!model_->power()) {
        return std::nullopt;
    }
    const PowerInfo& power = *model_->power();
    if (power.isCharging) {
        if (power.timeToFull && *power.timeToFull > 0) {
            return L10n::format(QStringLiteral("control.charging.full"),
                                QStringLiteral("Заряжается · до полного %1"),
                                {Format::duration(*power.timeToFull)});
        }
        return L10n::text(QStringLiteral("control.charging"), QStringLiteral("Заряжается"));
    }
    if (power.timeToEmpty && *power.timeToEmpty > 0) {
        return L10n::format(QStringLiteral("control.batteryLeft"), QStringLiteral("Осталось %1"),
                            {Format::duration(*power.timeToEmpty)});
    }
    if (power.isPluggedIn) {
        return L10n::text(QStringLiteral("control.plugged"), QStringLiteral("От сети"));
    }
    return L10n::text(QStringLiteral("control.onBattery"), QStringLiteral("От батареи"));
}

// No focus access wins over the focus name; without a name the generic localized title is used.
QString ControlPage::focusTitle() const {
    if (!model_->isFocusAvailable()) {
        return L10n::text(QStringLiteral("control.noAccess"), QStringLiteral("Нет доступа"));
    }
    if (model_->focus().name) {
        return *model_->focus().name;
    }
    return L10n::text(QStringLiteral("focus.title"), QStringLiteral("Фокус"));
}

// The default output if one is marked, else the first in the list, else none for an empty list.
std::optional<AudioOutput> ControlPage::currentOutput() const {
    const QList<AudioOutput>& outputs = model_->controls().outputs();
    for (const AudioOutput& output : outputs) {
        if (output.isDefault) {
            return output;
        }
    }
    if (outputs.isEmpty()) {
        return std::nullopt;
    }
    return outputs.first();
}

bool ControlPage::isPresent(Tile tile) const {
    const SystemControls& controls = model_->controls();
    switch (tile) {
    case Tile::bluetooth:
        return controls.bluetoothAccess() != BluetoothAccess::unavailable;
    case Tile::wifi:
        return model_->network().hasWiFi;
    case Tile::output:
        // The output tile needs a current output and at least two outputs, since cycling has
        // nothing else to choose between otherwise.
        return currentOutput().has_value() && controls.outputs().size() >= 2;
    case Tile::lock:
        return controls.canLock();
    case Tile::focus:
    case Tile::caffeine:
    case Tile::theme:
    case Tile::displaySleep:
        return true;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

QList<ControlPage::Tile> ControlPage::presentTiles() const {
    QList<Tile> present;
    for (const Tile tile : allTiles) {
        if (isPresent(tile)) {
            present.append(tile);
        }
    }
    return present;
}

// Null while the row is hidden. isVisibleTo(this) ignores whether the page itself is shown.
SliderRow* ControlPage::displayRow() const {
    return displayRow_->isVisibleTo(this) ? displayRow_ : nullptr;
}

SliderRow* ControlPage::keyboardRow() const {
    return keyboardRow_->isVisibleTo(this) ? keyboardRow_ : nullptr;
}

ControlTile* ControlPage::tile(Tile tile) const {
    ControlTile* found = tiles_.at(tile);
    return found->isVisibleTo(this) ? found : nullptr;
}

// ---- Actions.

void ControlPage::clickBluetooth() {
    if (!model_) {
        return;
    }
    SystemControls& controls = model_->controls();
    // Ready toggles the radio; needing permission requests it and explains; denied opens the
    // Bluetooth pane when one is set and explains; unavailable does nothing.
    switch (controls.bluetoothAccess()) {
    case BluetoothAccess::ready:
        controls.toggleBluetooth();
        break;
    case BluetoothAccess::needsPermission:
        controls.requestBluetoothAccess();
        showHint(L10n::text(QStringLiteral("control.bluetooth.ask"),
                            QStringLiteral("Разрешите доступ — и плитка заработает")));
        break;
    case BluetoothAccess::denied:
        if (panes_.bluetooth) {
            panes_.bluetooth();
        }
        showHint(L10n::text(QStringLiteral("control.bluetooth.denied"),
                            QStringLiteral("Bluetooth закрыт в настройках приватности")));
        break;
    case BluetoothAccess::unavailable:
        break;
    }
}

// Toggles focus in the model and acts on the answer. Missing shortcuts give a hint, and missing
// access opens the settings pane. Switching focus off while notifications are shown only in the
// notch gives a hint too.
void ControlPage::clickFocus() {
    if (!model_) {
        return;
    }
    const AppModel::FocusToggle answer = model_->toggleFocus();
    switch (answer.kind()) {
    case AppModel::FocusToggle::Kind::noShortcuts:
        showHint(
            L10n::text(QStringLiteral("control.focus.noShortcuts"),
                       QStringLiteral("Нужны быстрые команды фокуса — они ставятся в настройках")));
        break;
    case AppModel::FocusToggle::Kind::noAccess:
        openFocusSettings();
        break;
    case AppModel::FocusToggle::Kind::switched:
        if (!answer.isOn() && model_->notificationPreferences().onlyInNotch) {
            showHint(L10n::text(QStringLiteral("control.focus.bannersBack"),
                                QStringLiteral("Фокус снят — системные баннеры вернулись")));
        }
        break;
    }
}

void ControlPage::openFocusSettings() {
    // Focus settings go through the full-disk-access pane; nothing happens when that pane is not
    // set.
    if (panes_.fullDiskAccess) {
        panes_.fullDiskAccess();
    }
}

// Selects the output after the current one, wrapping round: with three outputs and the current at
// index 2, index 0 is chosen. Nothing happens without a current output or while sound is
// unavailable.
void ControlPage::cycleOutput() {
    if (!model_) {
        return;
    }
    const auto current = currentOutput();
    const QList<AudioOutput>& outputs = model_->controls().outputs();
    if (!current || !model_->controls().isSoundAvailable()) {
        return;
    }
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        if (outputs[i].id == current->id) {
            model_->controls().selectOutput(outputs[(i + 1) % outputs.size()].id);
            return;
        }
    }
}

// Shows the hint at once, drops finished tasks so the list does not grow, and schedules clearing
// it after hintDuration.
void ControlPage::showHint(const QString& text) {
    setHint(text);
    QPointer<ControlPage> self(this);
    hintTasks_.removeIf([](const ScheduledTask& task) { return !task.isActive(); });
    hintTasks_.append(scheduler_.after(hintDuration, [self, text] {
        // A newer, different hint is left to its own timer.
        if (self && self->hint_ == text) {
            self->setHint(std::nullopt);
        }
    }));
}

// Repaints only when the hint actually changes.
void ControlPage::setHint(std::optional<QString> hint) {
    if (hint_ != hint) {
        hint_ = std::move(hint);
        update();
    }
}

// ---- Showing the model.

void ControlPage::sync() {
    // Every row and tile is restated from scratch on each call, so the order of the signals that
    // trigger it does not matter.
    if (!model_) {
        return;
    }
    const VolumeInfo& volume = model_->volume();
    volumeRow_->setSymbol(volume.symbol());
    volumeRow_->setValue(volume.level);
    volumeRow_->setEnabled(volume.canControl);
    volumeRow_->setToolTip(volume.deviceName);

    const SystemControls& controls = model_->controls();
    // A brightness row shows only when the system reports a value, and holds 0 while hidden.
    displayRow_->setVisible(controls.displayBrightness().has_value());
    displayRow_->setValue(controls.displayBrightness().value_or(0));
    keyboardRow_->setVisible(controls.keyboardBrightness().has_value());
    keyboardRow_->setValue(controls.keyboardBrightness().value_or(0));

    const NetworkInfo& network = model_->network();
    const BluetoothAccess access = controls.bluetoothAccess();
    const bool ready = access == BluetoothAccess::ready;
    // The Bluetooth tile is active only when access is ready and the radio is on, and gets the
    // info tint only when ready.
    tiles_[Tile::bluetooth]->setState(
        QStringLiteral("dot.radiowaves.right"),
        L10n::text(QStringLiteral("control.bluetooth"), QStringLiteral("Bluetooth")),
        ready && controls.isBluetoothOn(), ready ? std::optional(Palette::info()) : std::nullopt);
    tiles_[Tile::wifi]->setState(network.isWiFiPowered ? QStringLiteral("wifi")
                                                       : QStringLiteral("wifi.slash"),
                                 QStringLiteral("Wi-Fi"), network.isWiFiPowered, Palette::info());
    tiles_[Tile::focus]->setState(QStringLiteral("moon.fill"), focusTitle(),
                                  model_->focus().isActive, std::nullopt);
    tiles_[Tile::caffeine]->setState(
        QStringLiteral("cup.and.saucer.fill"),
        L10n::text(QStringLiteral("control.caffeine"), QStringLiteral("Кофеин")),
        controls.isCaffeineOn(), std::nullopt);
    tiles_[Tile::theme]->setState(
        QStringLiteral("circle.lefthalf.filled"),
        L10n::text(QStringLiteral("control.theme"), QStringLiteral("Тема")), controls.isDark(),
        std::nullopt);
    // Without sound the output tile still gets a state and tooltip, though isPresent decides
    // separately whether it is shown.
    if (controls.isSoundAvailable()) {
        const auto output = currentOutput();
        tiles_[Tile::output]->setState(output ? output->symbol() : QString(),
                                       output ? output->shortName() : QString(), false,
                                       std::nullopt);
        tiles_[Tile::output]->setToolTip(output ? output->name : QString());
    } else {
        tiles_[Tile::output]->setState(
            QStringLiteral("speaker.slash.fill"),
            L10n::text(QStringLiteral("control.output.unavailable"), QStringLiteral("Нет звука")),
            false, std::nullopt);
        tiles_[Tile::output]->setToolTip(
            L10n::text(QStringLiteral("control.output.unavailable.detail"),
                       QStringLiteral("Звуковой сервер не отвечает")));
    }
    tiles_[Tile::displaySleep]->setState(
        QStringLiteral("display"),
        L10n::text(QStringLiteral("control.displaySleep"), QStringLiteral("Экран")), false,
        std::nullopt);
    tiles_[Tile::lock]->setState(
        QStringLiteral("lock.fill"),
        L10n::text(QStringLiteral("control.lock"), QStringLiteral("Замок")), false, std::nullopt);
    // Visibility is set after the states and followed by a relayout, because the set of present
    // tiles moves the others' cells.
    for (const Tile kind : allTiles) {
        tiles_[kind]->setVisible(isPresent(kind));
    }
    layoutChildren();
    update();
}

// Stacks the visible rows below the strip with controlPad(6) before the first row and between
// rows, then lays the tiles out in a grid after one more pad. For example, with 3 columns and a
// gap of 8, a width of 440 gives cells of (440 - 16) / 3 ≈ 141.3.
void ControlPage::layoutChildren() {
    const double hPad = Metric::hPad();
    const double width = std::max(1.0, this->width() - 2 * hPad);
    double y = Metric::statusStripHeight() + controlPad(6);
    const double rowHeight = Metric::sliderRowHeight();
    bool first = true;
    for (SliderRow* row : {volumeRow_, displayRow_, keyboardRow_}) {
        if (!row->isVisibleTo(this)) {
            continue;
        }
        if (!first) {
            y += controlPad(6);
        }
        first = false;
        row->setGeometry(int(std::lround(hPad)), int(std::lround(y)), int(std::lround(width)),
                         int(std::lround(rowHeight)));
        y += rowHeight;
    }
    y += controlPad(6);
    const double cell = (width - columnGap * (columns - 1)) / columns;
    const double tileHeight = Metric::tileHeight();
    int index = 0;
    for (const Tile kind : allTiles) {
        ControlTile* tile = tiles_[kind];
        if (!tile->isVisibleTo(this)) {
            continue;
        }
        const int column = index % columns;
        const int row = index / columns;
        const double x = hPad + column * (cell + columnGap);
        const double top = y + row * (tileHeight + controlPad(7));
        // The width is the rounded right edge minus the rounded left, so neighbouring tiles meet
        // without a rounding gap or overlap.
        tile->setGeometry(int(std::lround(x)), int(std::lround(top)),
                          int(std::lround(x + cell)) - int(std::lround(x)),
                          int(std::lround(tileHeight)));
        ++index;
    }
}

// Only the strip is painted here; rows and tiles paint themselves.
void ControlPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hPad = Metric::hPad();
    paintStrip(painter,
               QRectF(hPad, 0, std::max(0.0, width() - 2 * hPad), Metric::statusStripHeight()));
}

void ControlPage::paintStrip(QPainter& painter, const QRectF& rect) const {
    // Draws text elided to maxWidth, left-aligned on the strip's line, and returns the width
    // actually drawn.
    const auto text = [&](const QString& t, const QFont& font, const QColor& color, double x,
                          double maxWidth) {
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetricsF metrics(font);
        const QString shown = ElidedText::elide(t, metrics, std::max(0.0, maxWidth));
        painter.drawText(QRectF(x, rect.top(), std::max(0.0, maxWidth), rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        return metrics.horizontalAdvance(shown);
    };
    // A hint takes the whole strip in place of power and network.
    if (hint_) {
        text(*hint_, Typo::caption(), Palette::warning(), rect.left(), rect.width());
        return;
    }
    const std::optional<PowerInfo>& power = model_->power();
    const NetworkInfo& network = model_->network();
    double x = rect.left();
    // A machine without a battery (a desktop) shows the network alone, still at the right end.
    if (power) {
        const QColor tint = *powerTint();
        const QFont strong = Typo::captionStrong();
        // Falls back to 11 when the font is set in points and has no pixel size.
        const double iconSize = strong.pixelSize() > 0 ? strong.pixelSize() : 11;
        SymbolIcon::paint(painter, QRectF(x, rect.top(), iconSize * 1.4, rect.height()),
                          power->symbol(), iconSize * 1.4, tint);
        x += iconSize * 1.4 + stripSpacing;
        const QString percent =
            L10n::format(QStringLiteral("control.percent"), QStringLiteral("%1%"),
                         {QString::number(power->percent)});
        // x moves past the percentage plus spacing; the subtitle starts there.
        x += text(percent, strong, tint, x, rect.right() - x) + stripSpacing;
    }

    // The network at the right end; the subtitle takes what is left between.
    const bool bars = network.isConnected && !network.isWired;
    // Three bars of 3 with two gaps of 2 take 13.
    const double barsWidth = bars ? 3 * controlBarWidth + 2 * controlBarGap : 0;
    const QFontMetricsF caption(Typo::caption());
    // The network title is capped at half the strip's width.
    const double titleWidth =
        std::min(caption.horizontalAdvance(network.title()), std::max(0.0, rect.width() / 2));
    double right = rect.right();
    if (bars) {
        // Bars are bottom-aligned 6.5 below the strip's centre, with heights 7, 10 and 13.
        const double bottom = rect.center().y() + 6.5;
        for (int i = 0; i < 3; ++i) {
            const double h = 3 * (i + 1) + 4;
            const double left = right - barsWidth + i * (controlBarWidth + controlBarGap);
            // Bars beyond the signal count are tertiary at 40 % alpha: with 2 bars of signal, the
            // first two are info and the third is faded.
            QColor color = i + 1 <= network.signalBars ? Palette::info() : Palette::textTertiary();
            if (i + 1 > network.signalBars) {
                color.setAlphaF(color.alphaF() * 0.4f);
            }
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(left, bottom - h, controlBarWidth, h),
                                   controlBarWidth / 2, controlBarWidth / 2);
            painter.fillPath(capsule, color);
        }
        right -= barsWidth + stripSpacing;
    }
    text(network.title(), Typo::caption(), Palette::textSecondary(), right - titleWidth,
         titleWidth);
    // The subtitle gets what remains between x and this edge, and elision absorbs any shortfall.
    right -= titleWidth + stripSpacing;
    if (const auto subtitle = powerSubtitle()) {
        text(*subtitle, Typo::caption(), Palette::textTertiary(), x, right - x);
    }
}

void ControlPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ControlPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing and hiding feed the same on-screen check as mode and page changes.
    reportVisibility(true);
}

void ControlPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    reportVisibility(false);
}

// On screen means visible, expanded and on the control page. Only transitions act, and becoming on
// screen asks for network-name access and refreshes the controls and outputs.
void ControlPage::reportVisibility(bool visible) {
    if (!model_) {
        return;
    }
    const NotchState& state = model_->state();
    const bool onScreen =
        visible && state.mode() == NotchMode::expanded && state.page() == NotchPage::control;
    if (onScreen == onScreen_) {
        return;
    }
    onScreen_ = onScreen;
    if (onScreen) {
        model_->requestNetworkNameAccess();
        model_->controls().refresh();
        model_->controls().refreshOutputs();
    }
}

} // namespace quillmere
