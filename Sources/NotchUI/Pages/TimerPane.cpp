/*
 * Builds the timer controls once, then keeps them in step with TimerService. infoChanged drives
 * showInfo and completedRoundsChanged drives showRounds. An appearance change runs restyle, which
 * reapplies colours and fonts, shows both again and lays out. Every button closure captures the
 * service by raw pointer and only calls into it. Placement is manual in layoutChildren: a square
 * dial on the left, and to its right a column holding the control row, the heading, a two-column
 * preset grid and the pomodoro button pinned to the bottom.
 */
#include "NotchUI/Pages/TimerPane.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/TimerDial.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double dialGap = 16;
constexpr double columnSpacing = 10;
constexpr double controlSpacing = 8;
constexpr double gridSpacing = 6;

QFont headingFont() {
    return Fonts::font(Appearance::shared().fontSize(10), QFont::Bold);
}

QString headingText() {
    return L10n::text(QStringLiteral("timer.start"), QStringLiteral("Запустить"));
}

// Reads font, colour and text at each paint, so the current appearance and text show on the next
// repaint without any restyling.
class Heading final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(headingFont());
        painter.setPen(Palette::textTertiary());
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, headingText());
    }
};

} // namespace

// build() ends with restyle(), so the pane already shows the service's current state before any
// signal arrives.
TimerPane::TimerPane(TimerService& service, QWidget* parent) : QWidget(parent), service_(service) {
    build();
    connect(&service_, &TimerService::infoChanged, this, &TimerPane::showInfo);
    connect(&service_, &TimerService::completedRoundsChanged, this, &TimerPane::showRounds);
    followAppearance(this, [this] { restyle(); });
}

QList<double> TimerPane::presets() {
    return {60, 300, 600, 1500};
}

void TimerPane::build() {
    TimerService* service = &service_;
    dial_ = new TimerDial(this);

    // Pauses or resumes an active timer through toggle(); with none active it starts a 300-second
    // one.
    play_ = new GlyphButton(
        QStringLiteral("play.fill"), 14, QFont::Medium, std::nullopt, true,
        [service] {
            if (service->isActive()) {
                service->toggle();
            } else {
                service->start(300);
            }
        },
        this);
    plus_ = new GlyphButton(
        QStringLiteral("goforward.60"), 14, QFont::Medium, Palette::textSecondary(), false,
        [service] {
            // Adds a minute to an active timer, or starts a one-minute timer when none is active.
            if (service->isActive()) {
                service->add(60);
            } else {
                service->start(60);
            }
        },
        this);
    // Subtracts a minute without a check of its own; showInfo keeps the button disabled when no
    // timer exists or it has finished.
    minus_ = new GlyphButton(
        QStringLiteral("gobackward.60"), 14, QFont::Medium, Palette::textSecondary(), false,
        [service] { service->add(-60); }, this);
    stop_ = new GlyphButton(
        QStringLiteral("stop.fill"), 14, QFont::Medium, Palette::textSecondary(), false,
        [service] { service->stop(); }, this);

    heading_ = new Heading(this);
    for (double length : presets()) {
        auto* button = new PillButton([service, length] { service->start(length); }, this);
        // The length is stored on the button so that restyle can format its label again from it.
        button->setProperty("seconds", length);
        presets_ << button;
    }
    pomodoro_ = new PillButton([service] { service->startPomodoro(); }, this);
    restyle();
}

void TimerPane::setAnimated(bool animated) {
    animated_ = animated;
    if (!animated) {
        // Whatever moves now lands at once.
        dial_->display(service_.info(), false);
    }
}

void TimerPane::restyle() {
    const QColor secondary = Palette::textSecondary();
    for (GlyphButton* button : {plus_, minus_, stop_}) {
        button->setTint(secondary);
    }
    const QFont presetFont = Fonts::font(Appearance::shared().fontSize(11), QFont::DemiBold);
    for (PillButton* button : presets_) {
        const QString text = Format::duration(button->property("seconds").toDouble());
        // One text part with no symbol and no spacing.
        button->setParts({{{}, text, presetFont, Palette::textPrimary()}}, 0);
        button->setInsets(0, 6);
        button->setFill(Palette::surface());
    }
    pomodoro_->setInsets(0, 7);
    pomodoro_->setFill(Palette::surface());
    // Rounds and info are shown before layoutChildren, which sizes the buttons from their current
    // sizeHints.
    showRounds();
    showInfo();
    layoutChildren();
    update();
}

void TimerPane::showInfo() {
    const auto& info = service_.info();
    dial_->display(info, animated_);
    play_->setSymbol(service_.isRunning() ? QStringLiteral("pause.fill")
                                          : QStringLiteral("play.fill"));
    // Minus needs a timer that has not finished; stop is enabled for any timer, a finished one
    // too.
    minus_->setEnabled(info && !info->isFinished);
    stop_->setEnabled(info.has_value());
}

void TimerPane::showRounds() {
    const QFont font = Fonts::font(Appearance::shared().fontSize(11), QFont::DemiBold);
    QList<PillButton::Part> parts{
        {QStringLiteral("bolt.fill"), {}, font, Palette::textPrimary()},
        {{},
         L10n::text(QStringLiteral("timer.pomodoro"), QStringLiteral("Помодоро 25 + 5")),
         font,
         Palette::textPrimary()},
    };
    // The rounds count is appended only from 1; with none done the button shows just the bolt and
    // the title.
    if (const int rounds = service_.completedRounds(); rounds >= 1) {
        parts.append({{},
                      QString::number(rounds),
                      Fonts::font(Appearance::shared().fontSize(9.5), QFont::DemiBold),
                      Palette::textSecondary()});
    }
    pomodoro_->setParts(parts, 6);
}

void TimerPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TimerPane::layoutChildren() {
    // The dial is a vertically centred square whose side comes from contentHeight(132). If the
    // pane is shorter than that, (h − side)/2 is negative and the dial overflows top and bottom
    // equally.
    const int side = static_cast<int>(std::lround(Appearance::shared().contentHeight(132)));
    const int h = height();
    dial_->setGeometry(0, (h - side) / 2, side, side);

    const int left = side + static_cast<int>(dialGap);
    const int columnWidth = std::max(width() - left, 0);
    int y = 0;

    // The controls row: the emphasized button sets its height; the others centre on it.
    int rowHeight = 0;
    // The first pass finds the tallest button. The second places each button left to right, 8
    // apart, centred vertically in that height.
    for (GlyphButton* button : {play_, plus_, minus_, stop_}) {
        rowHeight = std::max(rowHeight, button->sizeHint().height());
    }
    int x = left;
    for (GlyphButton* button : {play_, plus_, minus_, stop_}) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, y + (rowHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + static_cast<int>(controlSpacing);
    }
    y += rowHeight + static_cast<int>(columnSpacing);

    const int headingHeight = static_cast<int>(std::ceil(QFontMetricsF(headingFont()).height()));
    heading_->setGeometry(left, y, columnWidth, headingHeight);
    y += headingHeight + static_cast<int>(gridSpacing);

    // Two equal columns, 6 apart; a column is never narrower than 10.
    const int cell = std::max((columnWidth - static_cast<int>(gridSpacing)) / 2, 10);
    // Example: width 400 and side 132 give left 148, columnWidth 252 and cell (252 − 6)/2 = 123,
    // so the second column starts at 148 + 129 = 277.
    for (int i = 0; i < presets_.size(); ++i) {
        PillButton* button = presets_[i];
        const int cellHeight = button->sizeHint().height();
        const int column = i % 2;
        const int row = i / 2;
        button->setGeometry(left + column * (cell + static_cast<int>(gridSpacing)),
                            y + row * (cellHeight + static_cast<int>(gridSpacing)), cell,
                            cellHeight);
    }
    if (!presets_.isEmpty()) {
        const int cellHeight = presets_.first()->sizeHint().height();
        // Rows are rounded up, so four presets make two rows and y moves by 2 × cellHeight + 6.
        // All heights are taken from the first button.
        const int rows = static_cast<int>((presets_.size() + 1) / 2);
        y += rows * cellHeight + (rows - 1) * static_cast<int>(gridSpacing);
    }

    // The pomodoro button at the bottom, below a space that is never negative.
    const int pomodoroHeight = pomodoro_->sizeHint().height();
    // Normally flush with the bottom: h 150 and a height of 28 put it at 122. When the grid ends
    // lower, say at y 130, it goes to 140 and runs past the pane's bottom.
    const int bottom = std::max(h - pomodoroHeight, y + static_cast<int>(columnSpacing));
    pomodoro_->setGeometry(left, bottom, columnWidth, pomodoroHeight);
}

} // namespace quillmere
