#pragma once

#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchMode.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/OutlinePixels.h"
#include "NotchUI/PanelCanvas.h"
#include "NotchUI/PanelDrawing.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace quillmere {

class ActivityBar;
class AnimatedValue;
struct Animation;
class DevicePanel;
class EmptyPagesHint;
class PageContent;
class PageDots;
class PanelFade;

// The one view of the notch window. It draws the notch itself, hanging from its top edge and
// centred: a black shape over the notch while collapsed, widened for a live activity, grown into
// the open panel with its pages. Sizes come from the panel state, colours, lengths and springs
// from the design tokens; a drag on the pages turns them or closes the panel.
//
// Changes of the mode animate with the expand or collapse spring, page turns with the page spring
// (the pages lie side by side in one row that slides), the activity width with the chip spring;
// when several change at once, the mode's animation wins over the page's, and the page's over the
// width's. Everything else is applied at once. The open panel's content is made when the panel
// opens (and, invisibly, while the window warms up) and dropped once it has faded out.
class NotchRootView : public QWidget {
    Q_OBJECT

public:
    explicit NotchRootView(AppModel& model, QWidget* parent = nullptr);
    ~NotchRootView() override;

    AppModel& model() const { return model_; }

    // The panel's frame and corner radii as drawn now, in the view's coordinates.
    QRectF panelRect() const;
    NotchShape shape() const;
    // The drawn outline, the top flares included.
    QPainterPath outline() const;
    bool isAnimating() const;
    // Jumps every animation to its end.
    void finishAnimations();
    // How often the panel's shadow, fill and outline were drawn anew (for tests).
    int outlineRenders() const { return outlineRenders_; }
    // How often the canvas they are drawn on was made (for tests).
    int canvasesMade() const { return canvas_.made(); }
    // Where the view draws the panel now: its outline and, while it casts one, its shadow.
    QRegion drawnRegion() const;
    // What the view draws of the panel leaving out its shadow: the outline with its stroke.
    QRegion outlineRegion() const;
    // The inside of the outline in device pixels at `ratio`, as finely as they allow.
    QRegion outlinePixels(qreal ratio) const;
    // How often those pixels were worked out anew rather than kept from the last call (for tests).
    int outlinePixelRegions() const { return pixels_.made(); }

    // Whether the compositor blurs what lies behind the panel. Unblurred, the glass theme's fill
    // stays dark enough for the panel's text over any window.
    bool blurBehind() const { return blurBehind_; }
    void setBlurBehind(bool blurred);
    // Whether a compositor shows the window's translucent pixels. Without one the window is cut
    // to the outline, and the shadow, which lies around it and under an opaque fill, shows nowhere:
    // it is neither drawn nor repainted.
    bool composited() const { return composited_; }
    void setComposited(bool composited);

    ActivityBar* activityBar() const { return bar_; }
    // The open panel's column; nullptr while nothing of it is built.
    QWidget* expandedColumn() const { return column_; }
    QWidget* pager() const { return pager_; }
    const QList<PageContent*>& pageViews() const { return pages_; }
    PageDots* pageDots() const { return dots_; }
    DevicePanel* devicePanel() const { return device_; }
    EmptyPagesHint* emptyHint() const { return hint_; }

signals:
    // The outline moved or changed its shape (at most once per event-loop pass).
    void outlineChanged();
    // The faded-out open panel's content was dropped and its views are gone, and the panel has not
    // opened since: what they held is free.
    void contentDropped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Inputs {
        NotchMode mode = NotchMode::closed;
        NotchPage page = NotchPage::player;
        double activityWidth = 0;
        QList<NotchPage> pages;
        AppModel::ExpandedContent content = AppModel::ExpandedContent::pages();
        bool warmingUp = false;
    };

    Inputs capture() const;
    void sync();
    void retarget(AnimatedValue* value, double target, const Animation& animation);
    void buildColumn();
    void fillColumn();
    void dropColumn();
    void layoutColumn();
    void placeFrames();
    // Makes the views of the pages that show, or all of them while warming up.
    void makePagesInSight();
    // Fades the column with the expansion, and holds it still while the panel moves around it.
    void fadeColumn();
    void frameChanged();
    void announceOutline();
    void repaintAll();
    void finishFade();
    void endDrag(const QPointF& globalPosition);
    bool expanded() const;

    PanelDrawing drawingNow(qreal ratio) const;
    // Where a drawing of the panel at `panel` with `shape` draws: its outline, stroke and flares,
    // and its shadow when it casts one.
    QRect drawingBounds(const QRectF& panel, const NotchShape& shape, bool withShadow) const;
    // Where the open panel at rest draws.
    QRect openBounds() const;
    const PanelDrawing& drawing(qreal ratio);
    // Draws `drawing` onto the canvas, anew.
    void renderDrawing(const PanelDrawing& drawing);
    // Draws `drawing` with `painter`, which draws in the view's device pixels over clear ones.
    void drawPanel(QPainter& painter, const PanelDrawing& drawing);
    // A canvas for the view's size at `ratio`.
    void prepareCanvas(qreal ratio);
    // Writes the canvas's pixels under the open panel, so that its memory pages are made now and
    // kept from then on, rather than by the first opening.
    void touchCanvasUnderOpenPanel();
    // The panel's shape when open, whose shadow the frames are laid out of.
    NotchShape openShape() const;

    AppModel& model_;
    Inputs last_;

    AnimatedValue* width_;
    AnimatedValue* height_;
    AnimatedValue* top_;
    AnimatedValue* bottom_;
    AnimatedValue* expansion_;  // 0 collapsed, 1 open: fill, outline, shadow, content fade
    AnimatedValue* pageOffset_; // the pager's position, in pages

    QWidget* clip_; // the panel's frame; clips the open panel's column
    ActivityBar* bar_;
    PanelFade* fade_ = nullptr; // on the column while it fades or the panel moves
    QWidget* column_ = nullptr;
    QWidget* pager_ = nullptr;
    QWidget* row_ = nullptr;
    QList<PageContent*> pages_;
    PageDots* dots_ = nullptr;
    DevicePanel* device_ = nullptr;
    EmptyPagesHint* hint_ = nullptr;

    std::optional<QPointF> dragStart_;
    bool outlinePending_ = false;
    bool syncing_ = false;

    // The panel as drawn last: frames copy from it until the panel's size, shape, expansion or
    // appearance changes. `shown_` is where the drawing lay when the view was last asked to
    // repaint, `dirty_` what it was asked to repaint since it last painted.
    PanelDrawing drawn_;
    PanelDrawing requested_;    // as the last frame that asked for a repaint saw it
    bool drawnChecked_ = false; // against the view's state since it last changed
    QRect shown_;
    QRect dirty_;
    int outlineRenders_ = 0;

    // Of the outline at the panel's exact place, for the window's shape and the opaque edge.
    mutable OutlinePixels pixels_;

    // Draws the panel and keeps it as drawn last.
    PanelCanvas canvas_;
    bool blurBehind_ = false;
    bool composited_ = true;
};

} // namespace quillmere
