#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchUI/Components/FittedText.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere {

class AppModel;
class FadingScrollView;
class CalendarEventCard;

// The calendar page: on the left a date column with today's weekday, day number and event dots
// and tomorrow's short date with its dots at the foot; on the right the ongoing event's pill and
// today's events as cards in two columns (or the no-access or empty state). It reads the model
// only and follows its tick; cards are kept per occurrence, so a tick makes no new widgets.
class CalendarPage : public QWidget {
    Q_OBJECT

public:
    enum class Shown { noAccess, grid, empty };

    explicit CalendarPage(AppModel& model, QWidget* parent = nullptr);

    // What the page shows now, for tests.
    Shown shown() const { return shown_; }
    double dateColumnWidth() const;
    QString weekdayText() const;
    // The weekday title as it is drawn in the column's width.
    FittedText fittedWeekday() const;
    // A weekday title fitted into `width`: shrunk down to 80 %, then cut. `width` of the result
    // is the natural width of the title at full size.
    struct Title : FittedText {
        double width = 0;
    };
    static Title fitWeekday(const QString& text, double width);
    QString dayNumberText() const;
    QString tomorrowText() const;
    QList<NotchColor> todayDots() const;
    QList<NotchColor> tomorrowDots() const;
    std::optional<NotchEvent> pillEvent() const { return pill_; }
    // The cards in grid order.
    QList<CalendarEventCard*> cards() const;
    // The line that says events were left out; empty while it is hidden.
    QString leftOutText() const;

private:
    void refresh();
    void restyle();

    AppModel& model_;
    QWidget* column_ = nullptr;
    QWidget* pillView_ = nullptr;
    QWidget* noAccess_ = nullptr;
    QWidget* empty_ = nullptr;
    FadingScrollView* list_ = nullptr;
    QWidget* grid_ = nullptr;
    QWidget* leftOut_ = nullptr;
    QHash<QString, CalendarEventCard*> cards_; // by occurrence
    QList<CalendarEventCard*> order_;
    std::optional<NotchEvent> pill_;
    Shown shown_ = Shown::empty;
};

// One event: its colour bar, title (with a join button when it has a meeting link) and time.
class CalendarEventCard : public QWidget {
    Q_OBJECT

public:
    CalendarEventCard(const NotchEvent& event, std::function<void(const QUrl&)> openConference,
                      QWidget* parent = nullptr);

    const NotchEvent& event() const { return event_; }
    void setEvent(const NotchEvent& event);
    // "Весь день", "10:00 – 11:00" or the start alone.
    QString timeText() const;
    QString titleText() const;
    QAbstractButton* joinButton() const { return join_; }

    static double cardHeight();
    QSize sizeHint() const override;

protected:
    // The card's own event() names the calendar event; Qt's event handler stays reachable.
    using QWidget::event;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeJoin();

    NotchEvent event_;
    std::function<void(const QUrl&)> openConference_;
    QAbstractButton* join_ = nullptr;
};

} // namespace quillmere
