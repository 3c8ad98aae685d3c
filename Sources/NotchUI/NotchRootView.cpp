#include "NotchUI/NotchRootView.h"

#include "NotchCore/Input/NavigationInput.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Activities/DevicePanel.h"
#include "NotchUI/Components/DragTaking.h"
#include "NotchUI/Components/EmptyPagesHint.h"
#include "NotchUI/Components/PageDots.h"
#include "NotchUI/Components/PanelFade.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/FrameTicker.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/PanelLook.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double expandedTopRadius = 10;
constexpr double closedTopRadius = 6;
constexpr double dragDistance = 24; // before a press becomes a drag

// The device pixels per point that `painter` draws at.
qreal deviceRatio(const QPainter& painter) {
    const QTransform transform = painter.deviceTransform();
    if (transform.type() <= QTransform::TxScale && transform.m11() == transform.m22() &&
        transform.m11() > 0) {
        return transform.m11();
    }
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

} // namespace

NotchRootView::NotchRootView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), last_(capture()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);

    const NotchState& state = model_.state();
    const QSizeF size = state.currentSize();
    const bool open = state.mode() == NotchMode::expanded;
    // The panel's values step together: one repaint per frame.
    auto* ticker = new FrameTicker(this);
    width_ = new AnimatedValue(size.width(), this, nullptr, ticker);
    height_ = new AnimatedValue(size.height(), this, nullptr, ticker);
    top_ = new AnimatedValue(open ? expandedTopRadius : closedTopRadius, this, nullptr, ticker);
    bottom_ = new AnimatedValue(state.cornerRadius(), this, nullptr, ticker);
    expansion_ = new AnimatedValue(open ? 1 : 0, this, nullptr, ticker);
    pageOffset_ = new AnimatedValue(state.pageIndex(), this, nullptr, ticker);
    for (AnimatedValue* value : {width_, height_, top_, bottom_, expansion_, pageOffset_}) {
        connect(value, &AnimatedValue::valueChanged, this, &NotchRootView::frameChanged);
    }
    connect(expansion_, &AnimatedValue::valueChanged, this, &NotchRootView::finishFade);

    clip_ = new QWidget(this);
    clip_->setAttribute(Qt::WA_NoSystemBackground);
    bar_ = new ActivityBar(this, nullptr, &model_.clock());
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->raise();

    const auto resync = [this] { sync(); };
    for (auto signal :
         {&NotchState::modeChanged, &NotchState::pageChanged, &NotchState::pagesChanged,
          &NotchState::activityWidthChanged, &NotchState::sizesChanged, &NotchState::metricsChanged,
          &NotchState::isWarmingUpChanged, &NotchState::overlayHeightChanged}) {
        connect(&state, signal, this, resync);
    }
    connect(&model_, &AppModel::activityChanged, this, resync);
    Appearance& appearance = Appearance::shared();
    for (auto signal : {&Appearance::themeChanged, &Appearance::showsShadowChanged,
                        &Appearance::systemIsDarkChanged, &Appearance::tintChanged}) {
        connect(&appearance, signal, this, &NotchRootView::repaintAll);
    }
    qApp->installEventFilter(this);

    if (open || state.isWarmingUp()) {
        buildColumn();
    }
    bar_->setNotchWidth(state.metrics().notchRect.width());
    bar_->setActivity(open ? std::nullopt : model_.activity());
    placeFrames();
    shown_ = drawingNow(1).bounds;
}

NotchRootView::~NotchRootView() {
    qApp->removeEventFilter(this);
}

bool NotchRootView::expanded() const {
    return model_.state().mode() == NotchMode::expanded;
}

NotchRootView::Inputs NotchRootView::capture() const {
    const NotchState& state = model_.state();
    return {state.mode(),
            state.page(),
            state.activityWidth(),
            state.pages(),
            model_.expandedContent(),
            state.isWarmingUp()};
}

QRectF NotchRootView::panelRect() const {
    const double w = std::max(0.0, width_->value());
    const double h = std::max(0.0, height_->value());
    return {(width() - w) / 2, 0, w, h};
}

NotchShape NotchRootView::shape() const {
    return {std::max(0.0, top_->value()), std::max(0.0, bottom_->value())};
}

QPainterPath NotchRootView::outline() const {
    return shape().path(panelRect());
}

NotchShape NotchRootView::openShape() const {
    return {expandedTopRadius, NotchLayout::panelCornerRadius(Appearance::shared())};
}

QRegion NotchRootView::drawnRegion() const {
    const QRectF panel = panelRect();
    if (panel.isEmpty()) {
        return {};
    }
    const PanelDrawing now = drawingNow(1);
    if (now.shadow > 0) {
        // The shadow's area holds the outline, its stroke and the flares.
        return QRegion(now.bounds);
    }
    return outlineRegion();
}

QRegion NotchRootView::outlineRegion() const {
    const QRectF panel = panelRect();
    if (panel.isEmpty()) {
        return {};
    }
    const PanelDrawing now = drawingNow(1);
    // The outline grown by a pixel for its stroke and antialiased edge, and the top edge out to
    // the flares' tips.
    const QRegion fill(outline().toFillPolygon().toPolygon());
    QRegion out = fill;
    for (const QPoint step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, 1)}) {
        out += fill.translated(step);
    }
    const double flare =
        now.shape.topRadius + NotchOutline::miterLimit * PanelLook::outlineWidth / 2 + 1;
    out += QRectF(panel.left() - flare, 0, panel.width() + 2 * flare, 1).toAlignedRect();
    return out & rect();
}

QRegion NotchRootView::outlinePixels(qreal ratio) const {
    return pixels_.region(panelRect(), shape(), ratio);
}

void NotchRootView::setComposited(bool composited) {
    if (composited == composited_) {
        return;
    }
    composited_ = composited;
    repaintAll();
}

void NotchRootView::setBlurBehind(bool blurred) {
    if (blurred == blurBehind_) {
        return;
    }
    blurBehind_ = blurred;
    repaintAll();
}

bool NotchRootView::isAnimating() const {
    for (AnimatedValue* value : {width_, height_, top_, bottom_, expansion_, pageOffset_}) {
        if (value->isAnimating()) {
            return true;
        }
    }
    return false;
}

void NotchRootView::finishAnimations() {
    for (AnimatedValue* value : {width_, height_, top_, bottom_, expansion_, pageOffset_}) {
        value->setValue(value->target());
    }
}

void NotchRootView::retarget(AnimatedValue* value, double target, const Animation& animation) {
    // Retargeting to the same value would cut a running animation short.
    if (value->target() != target) {
        value->animateTo(target, animation);
    }
}

void NotchRootView::sync() {
    const Inputs now = capture();
    const NotchState& state = model_.state();
    const bool modeChanged = now.mode != last_.mode;
    const bool pageChanged = now.page != last_.page;
    const bool widthChanged = now.activityWidth != last_.activityWidth;
    const bool open = now.mode == NotchMode::expanded;

    // The values below are retargeted one by one; the pages come into sight once all are.
    syncing_ = true;
    Animation animation = Animation::instant();
    if (modeChanged) {
        animation = open ? Motion::expand() : Motion::collapse();
    } else if (pageChanged) {
        animation = Motion::page();
    } else if (widthChanged) {
        animation = Motion::chip();
    }

    // Opening makes the content anew; so does a change of what it shows.
    if (open && (modeChanged || !column_)) {
        dropColumn();
        buildColumn();
    } else if (column_ && (now.pages != last_.pages || !(now.content == last_.content))) {
        fillColumn();
    } else if (!column_ && now.warmingUp) {
        buildColumn();
        // Every opening repaints the open panel's area, and the window's backing store keeps
        // what that costs (its pages there, the copy it sends to the server) for good: the
        // warm-up spends it too, so that the first opening adds nothing that stays. Only the
        // collapsed notch is drawn there.
        update(openBounds());
        touchCanvasUnderOpenPanel();
    }
    last_ = now;

    const QSizeF size = state.currentSize();
    retarget(width_, size.width(), animation);
    retarget(height_, size.height(), animation);
    retarget(top_, open ? expandedTopRadius : closedTopRadius, animation);
    retarget(bottom_, state.cornerRadius(), animation);
    retarget(expansion_, open ? 1 : 0, animation);
    retarget(pageOffset_, state.pageIndex(),
             modeChanged || pageChanged ? animation : Animation::instant());

    bar_->setNotchWidth(state.metrics().notchRect.width());
    bar_->setActivity(open ? std::nullopt : model_.activity());
    clip_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    layoutColumn();
    finishFade();
    // What the view draws changes only with its animated values and the appearance, which
    // repaint it themselves.
    syncing_ = false;
    placeFrames();
    announceOutline();
}

void NotchRootView::buildColumn() {
    column_ = new QWidget(clip_);
    column_->setAttribute(Qt::WA_NoSystemBackground);
    fillColumn();
    column_->show();
}

void NotchRootView::fillColumn() {
    const AppModel::ExpandedContent content = model_.expandedContent();
    // Pages that stay keep their views, and with them the view state they hold; only pages that
    // come are made and only pages that go are dropped.
    const bool keepsPages = content.kind() == AppModel::ExpandedContent::Kind::pages && row_;
    QHash<int, PageContent*> staying;
    if (keepsPages) {
        for (PageContent* view : std::as_const(pages_)) {
            staying.insert(id(view->page()), view);
        }
    }
    // Deleted later: the change may come from an event that one of them is handling.
    const auto drop = [](QWidget* widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    };
    for (QWidget* child : column_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!(keepsPages && child == pager_)) {
            drop(child);
        }
    }
    if (!keepsPages) {
        pager_ = nullptr;
        row_ = nullptr;
    }
    pages_.clear();
    dots_ = nullptr;
    device_ = nullptr;
    hint_ = nullptr;

    switch (content.kind()) {
    case AppModel::ExpandedContent::Kind::device:
        device_ = new DevicePanel(*content.deviceInfo(), column_);
        break;
    case AppModel::ExpandedContent::Kind::empty: {
        const QPointer<AppModel> model(&model_);
        hint_ = new EmptyPagesHint(
            [model] {
                if (model) {
                    model->openSettings();
                }
            },
            column_);
        break;
    }
    case AppModel::ExpandedContent::Kind::pages: {
        if (!pager_) {
            pager_ = new QWidget(column_);
            row_ = new QWidget(pager_);
        }
        for (NotchPage page : model_.state().pages()) {
            PageContent* view = staying.take(id(page));
            if (!view) {
                view = new PageContent(model_, page, row_);
                view->show();
            }
            pages_.append(view);
        }
        for (PageContent* gone : std::as_const(staying)) {
            drop(gone);
        }
        const QPointer<AppModel> model(&model_);
        dots_ = new PageDots(
            model_.state().page(), model_.state().pages(),
            [model](NotchPage page) {
                if (model) {
                    model->showPage(page);
                }
            },
            column_);
        break;
    }
    }
    for (QWidget* child : column_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->show();
    }
    layoutColumn();
}

void NotchRootView::dropColumn() {
    if (!column_) {
        return;
    }
    column_->hide();
    column_->setParent(nullptr);
    column_->deleteLater();
    column_ = nullptr;
    fade_ = nullptr; // went with the column
    pager_ = nullptr;
    row_ = nullptr;
    pages_.clear();
    dots_ = nullptr;
    device_ = nullptr;
    hint_ = nullptr;
    dragStart_.reset();
}

void NotchRootView::layoutColumn() {
    if (!column_) {
        return;
    }
    const NotchState& state = model_.state();
    const QSizeF size = state.expandedSize();
    const double w = std::round(size.width());
    const double h = std::round(size.height());
    const double notch = std::round(state.metrics().notchRect.height());
    column_->resize(int(w), int(h));
    const QRect below(0, int(notch), int(w), int(std::max(0.0, h - notch)));
    if (device_) {
        device_->setGeometry(below);
    }
    if (hint_) {
        hint_->setGeometry(below);
    }
    if (pager_) {
        const double dots =
            NotchLayout::pageDotsTop + NotchLayout::pageDotSize + NotchLayout::pageDotsBottom();
        const int pagerHeight = int(std::max(0.0, std::round(h - notch - dots)));
        pager_->setGeometry(0, int(notch), int(w), pagerHeight);
        row_->resize(int(w) * std::max<int>(1, pages_.size()), pagerHeight);
        for (int i = 0; i < pages_.size(); ++i) {
            pages_[i]->setGeometry(int(w) * i, 0, int(w), pagerHeight);
        }
        dots_->setCurrent(state.page());
        dots_->setPages(state.pages());
        const QSize hint = dots_->sizeHint();
        // The dots' widget reaches its hit margin above the row.
        dots_->setGeometry(int(std::round((w - hint.width()) / 2)),
                           int(notch) + pagerHeight + int(NotchLayout::pageDotsTop) -
                               int(PageDots::hitMargin),
                           hint.width(), hint.height());
    }
    if (fade_) {
        // What the picture shows may have moved.
        fade_->retake();
    }
}

void NotchRootView::placeFrames() {
    const QRectF panel = panelRect();
    const QRect frame = panel.toAlignedRect();
    clip_->setGeometry(frame);
    bar_->setGeometry(frame);
    if (column_) {
        // The column keeps the open panel's size and stays centred under the top edge.
        column_->move(int(std::round((frame.width() - column_->width()) / 2.0)), 0);
    }
    if (row_) {
        row_->move(int(std::round(-pageOffset_->value() * pager_->width())), 0);
    }
    if (!syncing_) {
        makePagesInSight();
    }
    fadeColumn();
}

void NotchRootView::makePagesInSight() {
    if (pages_.isEmpty()) {
        return;
    }
    // The warm-up makes every page, so that the first opening finds their code and data loaded;
    // an opening makes the pages the pager shows as the row slides.
    const qsizetype last = pages_.size() - 1;
    if (!expanded() && model_.state().isWarmingUp()) {
        for (PageContent* page : std::as_const(pages_)) {
            page->view();
        }
        return;
    }
    const double offset = pageOffset_->value();
    const auto first = std::clamp<qsizetype>(qsizetype(std::floor(offset)), 0, last);
    const auto end = std::clamp<qsizetype>(qsizetype(std::ceil(offset)), 0, last);
    for (qsizetype i = first; i <= end; ++i) {
        pages_[i]->view();
    }
}

void NotchRootView::fadeColumn() {
    if (!column_) {
        return;
    }
    const double opacity = PanelLook::shownExpansion(expansion_->value());
    // While the panel moves around it, the content stays as it is and is drawn from a picture;
    // while the pages slide, it moves and paints itself.
    const bool held = isAnimating() && !pageOffset_->isAnimating();
    if (opacity < 1 || held) {
        if (!fade_) {
            fade_ = new PanelFade(column_);
            column_->setGraphicsEffect(fade_);
        }
        fade_->setOpacity(opacity);
        fade_->setHeld(held);
    } else if (fade_) {
        // The effect paints through a picture; a panel fully shown and at rest needs none.
        column_->setGraphicsEffect(nullptr);
        fade_ = nullptr;
    }
}

void NotchRootView::frameChanged() {
    placeFrames();
    // Only where the panel's look lay and where it lies now, as one rectangle until the next
    // paint: the raster engine copies and fades images on this thread only under a rectangular
    // clip.
    drawnChecked_ = false;
    // A spring's last frames move the panel by less than a device pixel: a look that comes out
    // as the one last asked for repaints nothing.
    PanelDrawing now = drawingNow(devicePixelRatioF());
    if (now.sameAs(requested_)) {
        announceOutline();
        return;
    }
    const QRect bounds = now.bounds;
    requested_ = std::move(now);
    dirty_ = dirty_.united(shown_).united(bounds);
    shown_ = bounds;
    update(dirty_);
    announceOutline();
}

void NotchRootView::announceOutline() {
    if (outlinePending_) {
        return;
    }
    outlinePending_ = true;
    QTimer::singleShot(0, this, [this] {
        outlinePending_ = false;
        emit outlineChanged();
    });
}

void NotchRootView::finishFade() {
    // The content has faded out: drop it unless the window is warming up.
    if (column_ && !expanded() && !model_.state().isWarmingUp() && expansion_->value() <= 0.001 &&
        !expansion_->isAnimating()) {
        // Told once the column's views are deleted, unless an opening made the content anew.
        connect(column_, &QObject::destroyed, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (!column_) {
                    emit contentDropped();
                }
            });
        });
        dropColumn();
    }
}

void NotchRootView::touchCanvasUnderOpenPanel() {
    // The canvas keeps the open panel's look, and every opening draws it there: its pages under
    // the open panel are made now, with the warm-up's, rather than by the first opening. Let go
    // with the dropped content, they were made anew, and paid for, by every opening. An open
    // panel drawn straight keeps no canvas.
    if (!composited_ && Palette::panelFill(blurBehind_).alpha() == 255) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    prepareCanvas(ratio);
    canvas_.clear(
        QTransform::fromScale(ratio, ratio).mapRect(QRectF(openBounds())).toAlignedRect());
    // What was drawn there is gone.
    drawn_ = PanelDrawing();
    drawnChecked_ = false;
}

void NotchRootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFrames();
    repaintAll();
}

void NotchRootView::repaintAll() {
    drawnChecked_ = false;
    requested_ = PanelDrawing();
    update();
    shown_ = drawingNow(1).bounds;
}

bool NotchRootView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!pager_ || !widget || !(widget == pager_ || pager_->isAncestorOf(widget))) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // A press on a slider belongs to the slider, however far the pointer then goes.
        if (DragTaking::takesDrags(widget, pager_)) {
            dragStart_.reset();
        } else {
            dragStart_ = mouse->globalPosition();
        }
    } else if (dragStart_) {
        endDrag(mouse->globalPosition());
    }
    // The pages' own controls get every event as well.
    return false;
}

void NotchRootView::endDrag(const QPointF& globalPosition) {
    const QPointF d = globalPosition - *dragStart_;
    dragStart_.reset();
    if (std::hypot(d.x(), d.y()) < dragDistance) {
        return;
    }
    const NavigationAction action =
        NavigationInput(Appearance::shared()).drag(d.x(), d.y(), expanded());
    if (action.kind == NavigationAction::Kind::page) {
        model_.turnPage(action.value);
    } else if (action.kind == NavigationAction::Kind::collapse) {
        model_.collapsePanel();
    }
}

PanelDrawing NotchRootView::drawingNow(qreal ratio) const {
    PanelLook look;
    look.rect = panelRect();
    look.shape = shape();
    look.moving = isAnimating();
    look.expansion = expansion_->value();
    look.blurBehind = blurBehind_;
    look.composited = composited_;
    look.showsShadow = Appearance::shared().showsShadow();
    look.view = rect();
    return look.drawing(ratio, canvas_);
}

QRect NotchRootView::drawingBounds(const QRectF& panel, const NotchShape& shape,
                                   bool withShadow) const {
    return PanelLook::bounds(panel, shape, withShadow, rect(), canvas_);
}

QRect NotchRootView::openBounds() const {
    const QSizeF size = model_.state().expandedSize();
    const QRectF panel((width() - size.width()) / 2, 0, size.width(), size.height());
    const bool shadowShows = composited_ || Palette::panelFill(blurBehind_).alpha() < 255;
    return drawingBounds(panel, openShape(), Appearance::shared().showsShadow() && shadowShows);
}

const PanelDrawing& NotchRootView::drawing(qreal ratio) {
    // A frame that moved nothing (an equalizer's, say) does not even work out the drawing again.
    if (drawnChecked_ && ratio == drawn_.ratio) {
        if (drawn_.opaqueEdge) {
            return drawn_;
        }
        prepareCanvas(ratio);
        if (drawnChecked_) {
            return drawn_;
        }
    }
    PanelDrawing now = drawingNow(ratio);
    if (now.opaqueEdge) {
        // Drawn straight in every frame: no canvas is kept for it.
        if (!now.sameAs(drawn_)) {
            ++outlineRenders_;
        }
        canvas_.release();
    } else {
        prepareCanvas(ratio);
        if (!now.sameAs(drawn_)) {
            renderDrawing(now);
        }
    }
    drawn_ = std::move(now);
    drawnChecked_ = true;
    return drawn_;
}

void NotchRootView::renderDrawing(const PanelDrawing& drawing) {
    ++outlineRenders_;
    if (drawing.pixels.isEmpty()) {
        return;
    }
    canvas_.render(drawing, openShape());
}

void NotchRootView::drawPanel(QPainter& painter, const PanelDrawing& drawing) {
    canvas_.draw(painter, drawing, openShape());
}

void NotchRootView::prepareCanvas(qreal ratio) {
    const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
    if (!canvas_.prepare(pixels, ratio)) {
        return;
    }
    // Nothing is drawn on the new canvas yet.
    drawn_ = PanelDrawing();
    drawnChecked_ = false;
}

void NotchRootView::paintEvent(QPaintEvent* event) {
    dirty_ = QRect();
    QPainter painter(this);
    const qreal ratio = deviceRatio(painter);
    if (isAnimating()) {
        // A look that changes in every frame is repainted whole by each: drawn straight onto
        // the window, it is spared clearing the canvas and copying from it. The canvas then no
        // longer holds what is shown; the first frame that stands still draws it there.
        const PanelDrawing moving = drawingNow(ratio);
        if (!moving.opaqueEdge) {
            prepareCanvas(ratio);
        }
        if (!moving.sameAs(drawn_) && (QRegion(moving.bounds) - event->region()).isEmpty()) {
            drawn_ = PanelDrawing();
            drawnChecked_ = false;
            ++outlineRenders_;
            if (moving.pixels.isEmpty()) {
                return;
            }
            // One rectangle, as for the copies below. Laid straight over what lies beneath, the
            // look blends as the canvas copied over it would.
            painter.setClipRect(moving.bounds);
            painter.scale(1 / ratio, 1 / ratio);
            drawPanel(painter, moving);
            return;
        }
    }
    const PanelDrawing& now = drawing(ratio);
    if (now.pixels.isEmpty()) {
        return;
    }
    if (now.opaqueEdge) {
        // Without a compositor an opaque look is a fill and a line along the edge, drawn in
        // whole pixels where it is not on the edge: drawn straight into each dirty part, it
        // costs no more than a copy from a canvas would, and keeps no canvas's memory.
        for (const QRect& dirty : event->region()) {
            const QRect part = dirty & now.bounds;
            if (part.isEmpty()) {
                continue;
            }
            painter.save();
            painter.setClipRect(part);
            painter.scale(1 / now.ratio, 1 / now.ratio);
            canvas_.draw(
                painter, now, openShape(),
                QTransform::fromScale(now.ratio, now.ratio).mapRect(QRectF(part)).toAlignedRect());
            painter.restore();
        }
        return;
    }
    // A frame copies the dirty part of the look and draws nothing else. One rectangle at a time:
    // under a rectangular clip the raster engine copies the image on this thread.
    for (const QRect& dirty : event->region()) {
        const QRect part = dirty & now.bounds;
        if (part.isEmpty()) {
            continue;
        }
        painter.setClipRect(part);
        // Whole device pixels, each copied to its own place.
        const QRect pixels =
            QRectF(QPointF(part.topLeft()) * now.ratio, QSizeF(part.size()) * now.ratio)
                .toAlignedRect() &
            now.pixels;
        painter.drawImage(
            QRectF(QPointF(pixels.topLeft()) / now.ratio, QSizeF(pixels.size()) / now.ratio),
            canvas_.image(), QRectF(pixels));
    }
}

} // namespace quillmere
