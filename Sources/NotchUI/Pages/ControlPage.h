#pragma once

#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/System/AudioOutput.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace quillmere {

class AppModel;
class ControlTile;
class SliderRow;

// The control module's page: a status strip with the battery and the network (or, for 4 s, a
// hint after a refused action), the volume, display and keyboard sliders, and a grid of tiles
// that act on the machine. It holds no service: it reads the model and its control object and
// acts through their operations. While it is on screen the control object is read again at
// every tick of the model's clock.
class ControlPage : public QWidget {
    Q_OBJECT

public:
    enum class Tile { bluetooth, wifi, focus, caffeine, theme, output, displaySleep, lock };

    // The settings pages the desktop has for the permissions the page touches; an unset one
    // opens nothing.
    struct Panes {
        std::function<void()> fullDiskAccess;
        std::function<void()> bluetooth;
    };

    static constexpr double hintDuration = 4;
    static constexpr int columns = 4;
    // Fixed, whatever the appearance: the gap between columns and the strip's spacing.
    static constexpr double columnGap = 7;
    static constexpr double stripSpacing = 8;

    // `scheduler` runs the hint's timer; the main thread's when none is given.
    explicit ControlPage(AppModel& model, Scheduler* scheduler = nullptr, Panes panes = {},
                         QWidget* parent = nullptr);
    ~ControlPage() override;

    bool isOnScreen() const { return onScreen_; }
    const std::optional<QString>& hint() const { return hint_; }

    // What the page shows now, worked out from the model; no battery part (none) while the
    // machine reports no battery.
    std::optional<QColor> powerTint() const;
    std::optional<QString> powerSubtitle() const;
    QString focusTitle() const;
    std::optional<AudioOutput> currentOutput() const;
    QList<Tile> presentTiles() const;

    SliderRow* volumeRow() const { return volumeRow_; }
    // None while the level cannot be read.
    SliderRow* displayRow() const;
    SliderRow* keyboardRow() const;
    // None while the tile is not present.
    ControlTile* tile(Tile tile) const;

    // Shows `text` in the strip for 4 s.
    void showHint(const QString& text);
    // Moves the default output on to the next in the list.
    void cycleOutput();
    void openFocusSettings();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void layoutChildren();
    void reportVisibility(bool visible);
    void clickBluetooth();
    void clickFocus();
    void setHint(std::optional<QString> hint);
    void paintStrip(QPainter& painter, const QRectF& rect) const;
    bool isPresent(Tile tile) const;

    QPointer<AppModel> model_;
    Scheduler& scheduler_;
    Panes panes_;
    bool onScreen_ = false;
    std::optional<QString> hint_;
    QList<ScheduledTask> hintTasks_;
    SliderRow* volumeRow_ = nullptr;
    SliderRow* displayRow_ = nullptr;
    SliderRow* keyboardRow_ = nullptr;
    std::map<Tile, ControlTile*> tiles_;
};

} // namespace quillmere
