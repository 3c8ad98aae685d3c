/*
 * Builds the calendar page: a hand-painted date column on the left and, on the right, a vertical
 * stack holding the ongoing-event pill, a no-access message, an empty-day message, a fading scroll
 * view around a two-column card grid, and a foot line. refresh() reads today's and tomorrow's
 * events, the ongoing event and the access state from the model. It feeds the column and the pill,
 * shows exactly one of the three middle views, and reconciles cards by occurrence id: existing
 * cards are reused and the rest are deleted later. restyle() recomputes every size from the
 * appearance and ends in refresh(); the constructor runs it once before it hooks ticks and model
 * signals.
 */
#include "NotchUI/Pages/CalendarPage.h"

#include "NotchCore/CalendarKit/DateColumn.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/FormatLocale.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/FollowTicks.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Set as an int spacing on the page's row layout, between the date column and the events column.
constexpr double calendarColumnGap = 16;
// Horizontal gap between the grid's two card columns; the gap between rows comes from the
// appearance padding instead.
constexpr double gridGap = 10;
// Diameter of each of today's dots; each next dot starts todayDot + todayDotGap = 9 further right.
constexpr double todayDot = 5;
constexpr double todayDotGap = 4;
// Tomorrow's dots are smaller, and tomorrowGap separates the label from the first dot as well as
// each dot from the next.
constexpr double tomorrowDot = 4;
constexpr double tomorrowGap = 3;
// Together with calendarBarWidth, this puts a card's text 3 + 8 = 11 from its left edge, both in
// placeJoin and in paintEvent.
constexpr double cardSpacing = 8;
constexpr double calendarBarWidth = 3;
// Gap between the title's drawn end and the join button, reserved the same way when the title is
// painted.
constexpr double titleGap = 5;
// Only the first five of today's events and the first three of tomorrow's get a dot; later events
// have none.
constexpr int todayDotLimit = 5;
constexpr int tomorrowDotLimit = 3;

// Bold font at the appearance size for base 10, with absolute letter spacing taken from
// DateColumn. It is used to fit the weekday title, to draw tomorrow's label and as the fit cache's
// key, so all three measure alike.
QFont overlineFont() {
    QFont font = Fonts::font(Appearance::shared().fontSize(10), QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, DateColumn::tracking);
    return font;
}

// Width computed by DateColumn from the sizes for bases 10 and 84, the locale and the font family;
// callers round it up before setFixedWidth.
double columnWidth() {
    return DateColumn::width(Appearance::shared().fontSize(10), Appearance::shared().fontSize(84),
                             formatLocaleName(), Fonts::family());
}

// The left column: drawn whole, from the texts and dots the page hands it.
class DateColumnView final : public QWidget {
public:
    // Clicks pass through to what lies beneath, and the view repaints when the appearance changes.
    explicit DateColumnView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        refreshOnAppearanceChange(this);
    }

    // Stores all five values and repaints only when at least one differs, so a refresh that
    // repeats the same day costs no repaint.
    void set(const QString& weekday, const QString& day, const QList<NotchColor>& dots,
             const QString& tomorrow, const QList<NotchColor>& tomorrowDots) {
        if (weekday == weekday_ && day == day_ && dots == dots_ && tomorrow == tomorrow_ &&
            tomorrowDots == tomorrowDots_) {
            return;
        }
        weekday_ = weekday;
        day_ = day;
        dots_ = dots;
        tomorrow_ = tomorrow;
        tomorrowDots_ = tomorrowDots;
        update();
    }

    // Painted in every frame of a page turn: fitted anew only when the text, width or font change.
    FittedText fittedWeekday() const {
        const QFont font = overlineFont();
        // The font is part of the key because an appearance change alters overlineFont() while
        // text and width stay the same; fittedWidth_ starts at -1, so the first call always fits.
        if (fittedText_ != weekday_ || fittedWidth_ != width() || fittedFont_ != font) {
            fitted_ = CalendarPage::fitWeekday(weekday_, width());
            fittedText_ = weekday_;
            fittedWidth_ = width();
            fittedFont_ = font;
        }
        return fitted_;
    }

    // Public so that CalendarPage's test accessors can read back what the column was last given.
    QString weekday_, day_, tomorrow_;
    QList<NotchColor> dots_, tomorrowDots_;

private:
    // Mutable because the fit is cached from inside the const fittedWeekday().
    mutable FittedText fitted_;
    mutable QString fittedText_;
    mutable int fittedWidth_ = -1;
    mutable QFont fittedFont_;

protected:
    // Stacks the weekday title at the top, the day number under it and today's dots under that,
    // and pins tomorrow's label and dots to the bottom edge.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();

        const FittedText title = fittedWeekday();
        const double titleHeight = QFontMetricsF(overlineFont()).height();
        painter.setFont(title.font);
        painter.setPen(Palette::danger());
        // The rect reaches 2 past the view's width, while the fitted text was sized for width()
        // alone.
        painter.drawText(QRectF(0, 0, w + 2, titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title.text);

        const QFont display = Typo::display();
        const double dayHeight = QFontMetricsF(display).height();
        painter.setFont(display);
        painter.setPen(Palette::textPrimary());
        // Left-aligned and single-line in a rect 40 wider than the view, so the number is never
        // wrapped or elided here.
        painter.drawText(QRectF(0, titleHeight, w + 40, dayHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, day_);

        painter.setPen(Qt::NoPen);
        // Dot centres sit 5 below the day number's bottom: with a title 13 high and a day 100
        // high, dotsMid = 118 and each dot spans 115.5 to 120.5.
        const double dotsMid = titleHeight + dayHeight + 2 + 3;
        double x = 0;
        for (const NotchColor& color : dots_) {
            painter.setBrush(Palette::color(color));
            painter.drawEllipse(QRectF(x, dotsMid - todayDot / 2, todayDot, todayDot));
            x += todayDot + todayDotGap;
        }

        const QFont label = overlineFont();
        const QFontMetricsF metrics(label);
        // The row is as high as the taller of the label text and a dot, and its bottom sits 2
        // above the view's bottom.
        const double rowHeight = std::max(metrics.height(), tomorrowDot);
        const double top = height() - 2 - rowHeight;
        const double labelWidth = metrics.horizontalAdvance(tomorrow_);
        painter.setFont(label);
        painter.setPen(Palette::textTertiary());
        painter.drawText(QRectF(0, top, labelWidth + 4, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tomorrow_);
        painter.setPen(Qt::NoPen);
        // Dots follow the label: a label 40 wide puts them at x = 43, 50 and 57.
        x = labelWidth + tomorrowGap;
        for (const NotchColor& color : tomorrowDots_) {
            painter.setBrush(Palette::color(color));
            painter.drawEllipse(
                QRectF(x, top + rowHeight / 2 - tomorrowDot / 2, tomorrowDot, tomorrowDot));
            x += tomorrowDot + tomorrowGap;
        }
    }
};

// The ongoing event's pill at the right edge of the events column.
class PillView final : public QWidget {
public:
    explicit PillView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A fixed vertical policy keeps the pill at its sizeHint height inside the events column.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshOnAppearanceChange(this);
    }
    void set(const std::optional<NotchEvent>& event) {
        // Only the title and colour are carried over. Presence, title and colour decide whether
        // anything changed; any other change to the event is ignored.
        const std::optional<PlannerParts::Capsule> capsule =
            event ? std::optional(PlannerParts::Capsule{event->title, event->color, std::nullopt})
                  : std::nullopt;
        if (capsule.has_value() == capsule_.has_value() &&
            (!capsule ||
             (capsule->title == capsule_->title && capsule->color == capsule_->color))) {
            return;
        }
        capsule_ = capsule;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Zero size without an event, so the layout gives it no room; the page also hides it then.
        if (!capsule_) {
            return {0, 0};
        }
        const QSizeF size = capsule_->size();
        return {static_cast<int>(size.width()), static_cast<int>(size.height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!capsule_) {
            return;
        }
        QPainter painter(this);
        // Kept at its natural width, anchored at the right edge.
        const double w = capsule_->size().width();
        capsule_->paint(painter, QPointF(width() - w, 0));
    }

private:
    std::optional<PlannerParts::Capsule> capsule_;
};

// Lines of text, centred together in the view.
class CentredTexts final : public QWidget {
public:
    // Font and colour are function pointers, so each paint reads them again and the text follows
    // appearance changes.
    struct Line {
        QString text;
        QFont (*font)();
        QColor (*color)();
    };
    CentredTexts(QList<Line> lines, double spacing, QWidget* parent)
        : QWidget(parent), lines_(std::move(lines)), spacing_(spacing) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        refreshOnAppearanceChange(this);
    }
    QStringList texts() const {
        QStringList out;
        for (const Line& line : lines_) {
            out << line.text;
        }
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        double total = 0;
        for (const Line& line : lines_) {
            total += QFontMetricsF(line.font()).height();
        }
        // The max keeps an empty list from adding spacing times -1.
        total += spacing_ * std::max<qsizetype>(0, lines_.size() - 1);
        double y = (height() - total) / 2;
        for (const Line& line : lines_) {
            const QFont font = line.font();
            const double h = QFontMetricsF(font).height();
            painter.setFont(font);
            painter.setPen(line.color());
            painter.drawText(QRectF(0, y, width(), h),
                             Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                             ElidedText::elide(line.text, QFontMetricsF(font), width()));
            y += h + spacing_;
        }
    }

private:
    QList<Line> lines_;
    double spacing_;
};

// The join button: the video symbol alone, in the info colour.
class JoinButton final : public QAbstractButton {
public:
    explicit JoinButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // The button never takes keyboard focus, so only pointer clicks reach it.
        setFocusPolicy(Qt::NoFocus);
    }
    static double symbolSize() { return Appearance::shared().fontSize(9); }
    QSize sizeHint() const override {
        // The square side is the symbol size rounded up plus 4: a symbol of 11.5 gives 16.
        const int side = static_cast<int>(std::ceil(symbolSize())) + 4;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(rect()), QStringLiteral("video.fill"), symbolSize(),
                          Palette::info());
    }
};

// Today's cards in two columns, laid out by hand: every card is as high as the tallest could
// be, so the grid's height depends on the number of cards alone.
class EventGrid final : public QWidget {
public:
    explicit EventGrid(QWidget* parent = nullptr) : QWidget(parent) {
        // A fixed vertical policy makes the grid exactly as high as sizeHint.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The list is compared by pointer, so the same cards in the same order skip the relayout;
    // otherwise the height is requested again and the cards are placed.
    void setCards(const QList<CalendarEventCard*>& cards) {
        if (cards == cards_) {
            return;
        }
        cards_ = cards;
        updateGeometry();
        place();
    }
    void place() {
        // Card i goes to column i % 2 and row i / 2. A width of 300 gives columns (300 - 10) / 2 =
        // 145, so card 3 lands at x = 155, y = h + rowGap; the 10 floor keeps columns positive in
        // a narrow grid.
        const double colWidth = std::max(10.0, (width() - gridGap) / 2);
        const double h = CalendarEventCard::cardHeight();
        const double rowGap = Appearance::shared().padding(8);
        for (qsizetype i = 0; i < cards_.size(); ++i) {
            const double x = (i % 2) * (colWidth + gridGap);
            const double y = static_cast<double>(i / 2) * (h + rowGap);
            cards_[i]->setGeometry(QRectF(x, y, colWidth, h).toRect());
            // Qt leaves children added to an already visible parent hidden until they are shown,
            // which is the case for cards created during a refresh.
            cards_[i]->show();
        }
    }
    QSize sizeHint() const override {
        // Rows round up: 3 cards make 2 rows, 2h plus one row gap. The width of 100 is only
        // nominal, since the Expanding policy takes the rest.
        const qsizetype rows = (cards_.size() + 1) / 2;
        const double h = rows == 0 ? 0
                                   : rows * CalendarEventCard::cardHeight() +
                                         (rows - 1) * Appearance::shared().padding(8);
        return {100, static_cast<int>(std::ceil(h))};
    }

protected:
    // Re-placing on resize lets the column width follow the grid's width.
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    QList<CalendarEventCard*> cards_;
};

} // namespace

// ---- The card.

CalendarEventCard::CalendarEventCard(const NotchEvent& event,
                                     std::function<void(const QUrl&)> openConference,
                                     QWidget* parent)
    : QWidget(parent), event_(event), openConference_(std::move(openConference)) {
    auto* join = new JoinButton(this);
    connect(join, &QAbstractButton::clicked, this, [this] {
        if (event_.conferenceURL && openConference_) {
            // A local copy is called, so the call does not depend on the card's member staying
            // intact while it runs.
            const auto open = openConference_;
            open(*event_.conferenceURL);
        }
    });
    join_ = join;
    // The button exists on every card but is shown only when the event has a conference URL.
    join_->setVisible(event_.conferenceURL.has_value());
    refreshOnAppearanceChange(this);
}

// An equal event changes nothing; otherwise the button's visibility is updated, the button is
// moved after the new title, and the card repaints.
void CalendarEventCard::setEvent(const NotchEvent& event) {
    if (event == event_) {
        return;
    }
    event_ = event;
    join_->setVisible(event_.conferenceURL.has_value());
    placeJoin();
    update();
}

QString CalendarEventCard::titleText() const {
    return PlannerParts::oneLine(event_.title);
}

// Checked in order: an all-day event gets the localized all-day label, an event with an end gets
// start – end, and any other gets its start alone.
QString CalendarEventCard::timeText() const {
    if (event_.isAllDay) {
        return L10n::text(QStringLiteral("calendar.allDay"), QStringLiteral("Весь день"));
    }
    if (event_.end) {
        return Format::hm(event_.start) + QStringLiteral(" – ") + Format::hm(*event_.end);
    }
    return Format::hm(event_.start);
}

// Title line plus 2 plus time line, or the event bar if that is higher, rounded up: 14.5 + 2 + 13
// = 29.5 against a bar of 28 gives 30. It is static so the grid and the scroll view can use it
// without a card.
double CalendarEventCard::cardHeight() {
    const double texts =
        QFontMetricsF(Typo::captionStrong()).height() + 2 + QFontMetricsF(Typo::caption()).height();
    return std::ceil(std::max(Metric::eventBarHeight(), texts));
}

QSize CalendarEventCard::sizeHint() const {
    return {160, static_cast<int>(cardHeight())};
}

void CalendarEventCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeJoin();
}

// Puts the button right after the title as drawn. The room is the width left after the text
// indent, the gap and the button. With a width of 200 and a 16 button, room = 200 - 11 - 5 - 16 =
// 168, and a title 60 wide puts the button at x = 76.
void CalendarEventCard::placeJoin() {
    const QSize side = join_->sizeHint();
    const double textLeft = calendarBarWidth + cardSpacing;
    const QFontMetricsF metrics(Typo::captionStrong());
    const double room = std::max(0.0, width() - textLeft - titleGap - side.width());
    const double title =
        std::min(room, std::ceil(ElidedText::advanceUpTo(titleText(), metrics, room)));
    // Centres the button on the title line; the top goes negative when the button is taller than
    // the line.
    const double top = (metrics.height() - side.height()) / 2;
    join_->setGeometry(
        QRectF(textLeft + title + titleGap, top, side.width(), side.height()).toRect());
}

void CalendarEventCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // The bar is as high as Metric::eventBarHeight, not the card, with corner radius half its
    // width.
    bar.addRoundedRect(QRectF(0, 0, calendarBarWidth, Metric::eventBarHeight()), 1.5, 1.5);
    painter.fillPath(bar, Palette::color(event_.color));

    const double left = calendarBarWidth + cardSpacing;
    const QFont titleFont = Typo::captionStrong();
    const QFontMetricsF titleMetrics(titleFont);
    // Room for the button is reserved only while it is visible, the same amount placeJoin
    // subtracts.
    const double joinRoom = join_->isVisible() ? titleGap + join_->width() : 0;
    const double room = std::max(0.0, width() - left - joinRoom);
    painter.setFont(titleFont);
    painter.setPen(Palette::textPrimary());
    painter.drawText(QRectF(left, 0, room + 1, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedText::elide(titleText(), titleMetrics, room + 0.5));

    const QFont timeFont = Typo::caption();
    const QFontMetricsF timeMetrics(timeFont);
    // The time line has no button beside it, so it uses the full width after the indent.
    const double timeRoom = std::max(0.0, width() - left);
    painter.setFont(timeFont);
    painter.setPen(Palette::textSecondary());
    painter.drawText(QRectF(left, titleMetrics.height() + 2, timeRoom + 1, timeMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedText::elide(timeText(), timeMetrics, timeRoom + 0.5));
}

// ---- The page.

CalendarPage::CalendarPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Row: the date column, then the events column, which gets stretch 1.
    auto* row = new QHBoxLayout(this);
    row->setSpacing(static_cast<int>(calendarColumnGap));

    column_ = new DateColumnView(this);
    row->addWidget(column_);

    auto* events = new QVBoxLayout;
    events->setContentsMargins(0, 0, 0, 0);
    // The events layout is item 1 of the row; restyle reaches it through itemAt(1), so the order
    // of these additions matters.
    row->addLayout(events, 1);

    pillView_ = new PillView(this);
    events->addWidget(pillView_);

    noAccess_ = new CentredTexts({{L10n::text(QStringLiteral("calendar.noAccess"),
                                              QStringLiteral("Нет доступа к календарю")),
                                   &Typo::body, &Palette::textSecondary}},
                                 6, this);
    events->addWidget(noAccess_, 1);

    empty_ = new CentredTexts(
        {{L10n::text(QStringLiteral("calendar.empty"), QStringLiteral("Сегодня событий нет")),
          &Typo::body, &Palette::textSecondary},
         {L10n::text(QStringLiteral("calendar.free"), QStringLiteral("Свободный день")),
          &Typo::caption, &Palette::textTertiary}},
        2, this);
    events->addWidget(empty_, 1);

    // The grid has no parent here and is handed to the scroll view that shows it.
    grid_ = new EventGrid;
    // The fade is no taller than the gap between rows and the list shows whole rows: at rest
    // the band lies over the gap below the last whole card and the next card starts below it.
    list_ = new FadingScrollView(Appearance::shared().padding(8), grid_, this);
    events->addWidget(list_, 1);

    leftOut_ = new PlannerParts::FootLine(this);
    events->addWidget(leftOut_);

    // Sizes are computed and the first refresh runs before any signal is connected.
    restyle();
    // Refresh then runs on ticks for the calendar page and on changes to events, calendar access
    // and the left-out count.
    followTicks(this, model_, NotchPage::calendar, [this] { refresh(); });
    connect(&model_, &AppModel::eventsChanged, this, &CalendarPage::refresh);
    connect(&model_, &AppModel::calendarAccessChanged, this, &CalendarPage::refresh);
    connect(&model_, &AppModel::eventsLeftOutChanged, this, &CalendarPage::refresh);
    // An appearance change runs restyle, which itself ends in refresh.
    followAppearance(this, [this] { restyle(); });
}

void CalendarPage::restyle() {
    const int pad = static_cast<int>(std::lround(Metric::hPad()));
    // Horizontal padding only: the page's top and bottom margins stay 0.
    layout()->setContentsMargins(pad, 0, pad, 0);
    // The cast holds because the constructor put a QVBoxLayout at index 1.
    static_cast<QBoxLayout*>(layout()->itemAt(1)->layout())
        ->setSpacing(static_cast<int>(std::lround(Appearance::shared().padding(8))));
    column_->setFixedWidth(static_cast<int>(std::ceil(columnWidth())));
    for (CalendarEventCard* card : std::as_const(order_)) {
        card->updateGeometry();
    }
    const double rowGap = Appearance::shared().padding(8);
    list_->setFade(rowGap);
    // The pitch equals the card height plus the row gap, the same y step EventGrid::place uses, so
    // the list can line up with whole rows.
    list_->setRowPitch(CalendarEventCard::cardHeight() + rowGap);
    grid_->updateGeometry();
    // Placed explicitly because the card height can change without the grid being resized.
    static_cast<EventGrid*>(grid_)->place();
    refresh();
}

void CalendarPage::refresh() {
    const Date today = model_.tick();
    const LocalCalendar calendar = LocalCalendar::current();
    // If adding a day fails, tomorrow falls back to today, and the foot of the column then shows
    // today's date and events.
    const Date tomorrow = calendar.addingDays(today, 1).value_or(today);
    const QList<NotchEvent> todays = model_.events(today);
    const QList<NotchEvent> tomorrows = model_.events(tomorrow);

    QList<NotchColor> dots, laterDots;
    for (qsizetype i = 0; i < std::min<qsizetype>(todayDotLimit, todays.size()); ++i) {
        dots << todays[i].color;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(tomorrowDotLimit, tomorrows.size()); ++i) {
        laterDots << tomorrows[i].color;
    }
    // The column width is recomputed on every refresh as well as in restyle.
    column_->setFixedWidth(static_cast<int>(std::ceil(columnWidth())));
    static_cast<DateColumnView*>(column_)->set(
        Format::weekdayCaps(today), Format::dayNumber(today), dots,
        Format::shortWeekdayCaps(tomorrow) + QStringLiteral(", ") + Format::dayNumber(tomorrow),
        laterDots);

    pill_ = model_.ongoingEvent();
    static_cast<PillView*>(pillView_)->set(pill_);
    pillView_->setVisible(pill_.has_value());

    // Denied access wins over any events; otherwise any event today shows the grid and none shows
    // the empty message. Exactly one of the three views stays visible.
    if (model_.calendarAccess() == CalendarAccess::denied) {
        shown_ = Shown::noAccess;
    } else if (!todays.isEmpty()) {
        shown_ = Shown::grid;
    } else {
        shown_ = Shown::empty;
    }
    noAccess_->setVisible(shown_ == Shown::noAccess);
    empty_->setVisible(shown_ == Shown::empty);
    list_->setVisible(shown_ == Shown::grid);
    // Text is set only outside the no-access state and when the model reports left-out events;
    // otherwise it is the empty string.
    static_cast<PlannerParts::FootLine*>(leftOut_)->set(
        shown_ != Shown::noAccess && model_.eventsLeftOut() > 0 ? PlannerParts::leftOutText(true)
                                                                : QString());

    // Cards are kept per occurrence: the occurrences of a repeating event share its id.
    QHash<QString, CalendarEventCard*> kept;
    QList<CalendarEventCard*> order;
    if (shown_ == Shown::grid) {
        // The card's callback does nothing if the model is gone by the time the button is clicked.
        const QPointer<AppModel> model(&model_);
        for (const NotchEvent& event : todays) {
            const QString key = event.occurrenceID();
            // A second event with the same occurrence id today is skipped, so each occurrence has
            // one card.
            if (kept.contains(key)) {
                continue;
            }
            // take() removes the card from cards_, so whatever remains after the loop is exactly
            // the set of cards no longer needed.
            CalendarEventCard* card = cards_.take(key);
            if (card) {
                card->setEvent(event);
            } else {
                card = new CalendarEventCard(
                    event,
                    [model](const QUrl& url) {
                        // Only web links leave the application.
                        if (model) {
                            model->open(url);
                        }
                    },
                    grid_);
            }
            kept.insert(key, card);
            order << card;
        }
    }
    // Outside the grid state nothing is kept, so every card goes.
    for (CalendarEventCard* gone : std::as_const(cards_)) {
        // It may be the card whose button is being handled.
        gone->hide();
        // Hidden at once so the grid shows nothing stale, and freed only when control returns to
        // the event loop.
        gone->deleteLater();
    }
    // cards_ now holds exactly the kept cards, and order_ keeps today's event order for the grid
    // and for cards().
    cards_ = kept;
    order_ = order;
    static_cast<EventGrid*>(grid_)->setCards(order_);
}

double CalendarPage::dateColumnWidth() const {
    return column_->width();
}

QString CalendarPage::weekdayText() const {
    return static_cast<DateColumnView*>(column_)->weekday_;
}

CalendarPage::Title CalendarPage::fitWeekday(const QString& text, double width) {
    const QFont font = overlineFont();
    // The floor of 0.8 is the 80 % lower bound on shrinking; width is measured in the same font at
    // full size.
    Title out{FittedText::fit(text, font, width, 0.8), QFontMetricsF(font).horizontalAdvance(text)};
    return out;
}

FittedText CalendarPage::fittedWeekday() const {
    return static_cast<DateColumnView*>(column_)->fittedWeekday();
}

QString CalendarPage::dayNumberText() const {
    return static_cast<DateColumnView*>(column_)->day_;
}

QString CalendarPage::tomorrowText() const {
    return static_cast<DateColumnView*>(column_)->tomorrow_;
}

QList<NotchColor> CalendarPage::todayDots() const {
    return static_cast<DateColumnView*>(column_)->dots_;
}

QList<NotchColor> CalendarPage::tomorrowDots() const {
    return static_cast<DateColumnView*>(column_)->tomorrowDots_;
}

QList<CalendarEventCard*> CalendarPage::cards() const {
    return order_;
}

QString CalendarPage::leftOutText() const {
    // Empty whenever the foot line is hidden relative to the page, whatever text it holds.
    return leftOut_->isVisibleTo(this) ? static_cast<PlannerParts::FootLine*>(leftOut_)->text()
                                       : QString();
}

} // namespace quillmere
