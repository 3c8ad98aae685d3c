#pragma once

#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/Scheduler.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quillmere {

class AnimatedValue;
class AppModel;
class Clock;
class EqualizerView;

// The content of a standby window: a dark backdrop tinted by the playing track's cover, the date,
// a large clock, a card with the track and its progress, and, for the idle screen, a hint that
// input ends it. It reads the model's now-playing record and redraws once a second and when the
// record changes; it takes no input. Frames repaint only what changes: the backdrop, the clock
// and the card are drawn once into images, the second's tick repaints the progress row (and the
// clock when its text changes), the equalizer repaints its own bars. Its controller alone ends it:
// a close request from the desktop is refused.
class StandbyScreen final : public QWidget {
    Q_OBJECT

public:
    // What the progress row shows at a moment.
    struct Progress {
        double elapsed = 0;
        double fraction = 0; // 0...1
        double remaining = 0;
        QString elapsedText;
        QString remainingText; // with a leading minus sign

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // Where the parts sit for a screen of a size, in the view's coordinates.
    struct Layout {
        QRectF date;
        QRectF time;
        QRectF card; // its top-left place even when there is no card
        QRectF hint;
    };

    static constexpr double cardWidth = 440;

    // The localized hint of the idle screen.
    static QString defaultHint();
    static Progress progress(const NowPlayingInfo& info, Date now);
    // The card's height for the current text sizes.
    static double cardHeight();
    static Layout layout(const QSizeF& size, bool withCard, bool withHint);

    // `hint` none: the locked screen's content. `clock` and `scheduler` must outlive the view.
    StandbyScreen(AppModel& model, std::optional<QString> hint, const Clock& clock,
                  Scheduler& scheduler, QWidget* parent = nullptr);
    ~StandbyScreen() override;

    const std::optional<QString>& hint() const { return hint_; }
    bool showsCard() const { return !track_.title.isEmpty(); }
    // The source line of the card: the application, or the generic text.
    QString sourceText() const;
    const Progress& shownProgress() const { return shown_; }
    QColor tint() const { return tint_; }
    // Width of the progress bar's filled part, in points.
    double filledWidth() const;
    // The area the last second's tick asked to repaint (empty when nothing changed). For tests.
    QRect lastTickArea() const { return lastTickArea_; }

    // Redraws what the current second changed; the view's own timer calls it every second.
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void trackChanged();
    void scheduleTick();
    Layout currentLayout() const;
    QPointF cardOrigin(const Layout& layout) const;
    QRectF progressRect(const Layout& layout) const;
    void placeEqualizer();
    void renderBackdrop();
    void renderCard();
    void renderClock();
    void paintProgress(QPainter& painter, const QPointF& cardTopLeft) const;

    QPointer<AppModel> model_;
    std::optional<QString> hint_;
    const Clock& clock_;
    Scheduler& scheduler_;
    ScheduledTask ticker_;
    NowPlayingInfo track_;
    QImage artwork_;
    QColor tint_;
    Progress shown_;
    QString timeText_;
    QString dateText_;
    QRect lastTickArea_;

    QImage backdrop_;
    QImage previousBackdrop_;
    QImage card_;
    QImage clockImage_;
    AnimatedValue* backdropFade_;
    AnimatedValue* cardPresence_;
    EqualizerView* equalizer_;
};

} // namespace quillmere
