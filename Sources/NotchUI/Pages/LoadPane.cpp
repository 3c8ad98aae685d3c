/*
 * Lays out the load tab as child widgets: three gauges, two rate tiles, a sparkline and an uptime
 * line. The constructor shows the monitor's current snapshot once, then follows `snapshotChanged`
 * and `historyChanged`. `showSnapshot` pushes each figure into its child, and every child's setter
 * repaints only when its own text or value changes. `layoutChildren` stacks the children top to
 * bottom with appearance-scaled spacing and pins the uptime line to the bottom. It runs on each
 * resize and on each appearance change, since every preferred height depends on the current fonts.
 */
#include "NotchUI/Pages/LoadPane.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/LoadGauge.h"
#include "NotchUI/Pages/LoadSparkline.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillmere {

namespace {

// Placed between used bytes and the share in the memory and disk captions.
QString separator() {
    return QStringLiteral(" \u00B7 ");
}

// One rate on a rounded tile: the direction's symbol in its tint, then the rate.
class RateCell final : public QWidget {
public:
    // The tint is a function called on every paint, so the symbol picks up palette changes without
    // the tile keeping a colour.
    RateCell(const QString& symbol, std::function<QColor()> tint, QWidget* parent)
        : QWidget(parent), symbol_(symbol), tint_(std::move(tint)) {
        refreshOnAppearanceChange(this);
    }
    void setText(const QString& text) {
        // Equal text skips the repaint; snapshots arrive on every monitor update even when the
        // rate is unchanged.
        if (text != text_) {
            text_ = text;
            update();
        }
    }
    const QString& text() const { return text_; }
    // The taller of the text line and the symbol, plus 14 for the 7-point top and bottom inset
    // used in `paintEvent`.
    static int preferredHeight() {
        return static_cast<int>(
            std::ceil(std::max(QFontMetricsF(Typo::scaled(11, QFont::DemiBold)).height(),
                               Appearance::shared().fontSize(11)) +
                      14));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        const double radius = Appearance::shared().innerRadius(8);
        OpaqueLayer::fillRoundedRect(painter, frame, radius, Palette::surface());
        // A 10-point side inset and a 7-point vertical inset, matching the 14 added in
        // `preferredHeight`.
        const QRectF inner = frame.adjusted(10, 7, -10, -7);
        const double symbol = Appearance::shared().fontSize(11);
        SymbolIcon::paint(painter, QRectF(inner.left(), inner.top(), symbol, inner.height()),
                          symbol_, symbol, tint_());
        // The text starts 6 points after the symbol and is fitted to one line in the rest of the
        // inset width.
        const double x = inner.left() + symbol + 6;
        const FittedText fitted =
            FittedText::fit(text_, Typo::scaled(11, QFont::DemiBold), inner.right() - x, 1);
        painter.setFont(fitted.font);
        painter.setPen(Palette::textPrimary());
        painter.drawText(QRectF(x, inner.top(), inner.right() - x, inner.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, fitted.text);
    }

private:
    QString symbol_;
    std::function<QColor()> tint_;
    QString text_;
};

// The time since the last restart, pinned to the bottom of the pane.
class UptimeLine final : public QWidget {
public:
    explicit UptimeLine(QWidget* parent) : QWidget(parent) { refreshOnAppearanceChange(this); }
    void setText(const QString& text) {
        if (text != text_) {
            text_ = text;
            update();
        }
    }
    const QString& text() const { return text_; }
    // No inset here, unlike `RateCell`: just one text line or the symbol, whichever is taller.
    static int preferredHeight() {
        return static_cast<int>(
            std::ceil(std::max(QFontMetricsF(Typo::scaled(11, QFont::Normal)).height(),
                               Appearance::shared().fontSize(11))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        const double symbol = Appearance::shared().fontSize(11);
        SymbolIcon::paint(painter, QRectF(0, 0, symbol, h),
                          QStringLiteral("bolt.horizontal.circle"), symbol,
                          Palette::textTertiary());
        const QFont regular = Typo::scaled(11, QFont::Normal);
        painter.setFont(regular);
        const double x = symbol + 6;
        const double valueWidth = QFontMetricsF(regular).horizontalAdvance(text_);
        // The label gets the width left after the symbol, a 6-point gap and the right-aligned
        // value, so a long translation is fitted rather than drawn over the value.
        const FittedText label = FittedText::fit(
            L10n::text(QStringLiteral("load.uptime"), QStringLiteral("Без перезагрузки")), regular,
            width() - x - 6 - valueWidth, 1);
        painter.setPen(Palette::textTertiary());
        painter.drawText(QRectF(x, 0, width() - x, h), Qt::AlignLeft | Qt::AlignVCenter,
                         label.text);
        painter.setPen(Palette::textSecondary());
        painter.drawText(QRectF(0, 0, width(), h), Qt::AlignRight | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
};

} // namespace

// Children are created first, because `showSnapshot` writes into all of them. They are filled
// before the signals are connected, so the pane has figures from its first paint.
LoadPane::LoadPane(LoadMonitor& monitor, QWidget* parent) : QWidget(parent), monitor_(monitor) {
    cpu_ = new LoadGauge(QStringLiteral("cpu"),
                         L10n::text(QStringLiteral("load.cpu"), QStringLiteral("Процессор")), this);
    memory_ =
        new LoadGauge(QStringLiteral("memorychip"),
                      L10n::text(QStringLiteral("load.memory"), QStringLiteral("Память")), this);
    disk_ = new LoadGauge(QStringLiteral("internaldrive"),
                          L10n::text(QStringLiteral("load.disk"), QStringLiteral("Диск")), this);
    // Palette functions are passed, not colours, so each tile reads its tint afresh at paint time.
    download_ = new RateCell(QStringLiteral("arrow.down"), &Palette::info, this);
    upload_ = new RateCell(QStringLiteral("arrow.up"), &Palette::accent, this);
    sparkline_ = new LoadSparkline(this);
    uptime_ = new UptimeLine(this);
    showSnapshot();
    connect(&monitor_, &LoadMonitor::snapshotChanged, this, &LoadPane::showSnapshot);
    // History can change without a new snapshot, so the sparkline also follows this signal alone.
    connect(&monitor_, &LoadMonitor::historyChanged, this,
            [this] { sparkline_->setHistory(monitor_.history()); });
    // Restyling relayouts, because the gauges', tiles' and uptime line's heights come from fonts
    // that follow the appearance.
    followAppearance(this, [this] { restyle(); });
}

// Clamped before the cast, because converting a double outside the range of `long long` is
// undefined. For example: 0.375 → 37.5 → 38 → "38%"; -0.005 → -0.5 → -1 → "-1%"; NaN → "0%".
QString LoadPane::percent(double share) {
    const double scaled = std::isfinite(share) ? share * 100 : 0.0;
    // Far beyond any real share, but an integer conversion must stay defined.
    const double rounded = std::round(std::clamp(scaled, -1e15, 1e15));
    return QString::number(static_cast<long long>(rounded)) + QLatin1Char('%');
}

QString LoadPane::memoryCaption(const LoadSnapshot& snapshot) {
    return Format::bytes(snapshot.memoryUsed) + separator() + percent(snapshot.memory);
}

QString LoadPane::diskCaption(const LoadSnapshot& snapshot) {
    // The share comes from the snapshot's `diskPercent()`, not from `percent()`.
    const QString share = QString::number(snapshot.diskPercent()) + QLatin1Char('%');
    if (snapshot.diskUsed == 0) {
        return share;
    }
    return Format::bytes(snapshot.diskUsed) + separator() + share;
}

// Turning motion on changes nothing until the next snapshot. Turning it off re-displays the
// current snapshot, and the gauges' non-animated path then ends any running animation.
void LoadPane::setAnimated(bool animated) {
    animated_ = animated;
    if (!animated) {
        showSnapshot();
    }
}

void LoadPane::showSnapshot() {
    const LoadSnapshot& s = monitor_.snapshot();
    // Before the first interval there is no share to show, not an idle processor.
    cpu_->display(s.cpu, s.hasCpu ? percent(s.cpu) : QString(), animated_);
    memory_->display(s.memory, memoryCaption(s), animated_);
    disk_->display(s.disk(), diskCaption(s), animated_);
    // These casts hold because the constructor creates `download_` and `upload_` as `RateCell` and
    // `uptime_` as `UptimeLine`.
    static_cast<RateCell*>(download_)->setText(Format::speed(s.download));
    static_cast<RateCell*>(upload_)->setText(Format::speed(s.upload));
    static_cast<UptimeLine*>(uptime_)->setText(Format::uptime(s.uptime));
    // Also pushed on every snapshot; `setHistory` ignores an equal list.
    sparkline_->setHistory(monitor_.history());
}

void LoadPane::restyle() {
    layoutChildren();
    update();
}

void LoadPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LoadPane::layoutChildren() {
    const int w = width();
    const int spacing = static_cast<int>(std::lround(Appearance::shared().padding(7)));
    int y = 0;
    // The gauges stack at their own preferred heights, each followed by the scaled spacing.
    for (LoadGauge* gauge : {cpu_, memory_, disk_}) {
        const int h = gauge->preferredHeight();
        gauge->setGeometry(0, y, w, h);
        y += h + spacing;
    }
    const int cellHeight = RateCell::preferredHeight();
    // Two equal tiles with at least 10 between them. Integer division: w 300 gives 145 each, with
    // upload starting at 155. A width under 10 gives 0-wide tiles.
    const int cellWidth = std::max((w - 10) / 2, 0);
    download_->setGeometry(0, y, cellWidth, cellHeight);
    upload_->setGeometry(w - cellWidth, y, cellWidth, cellHeight);
    y += cellHeight + spacing;
    const int graphHeight = static_cast<int>(std::lround(Appearance::shared().contentHeight(38)));
    sparkline_->setGeometry(0, y, w, graphHeight);
    y += graphHeight + spacing;
    const int lineHeight = UptimeLine::preferredHeight();
    // Pinned to the bottom edge, but never above the end of the sparkline's spacing. With a height
    // of 300, y of 250 and a line of 14, it sits at 286. In a pane too short, it starts at y and
    // runs past the bottom.
    uptime_->setGeometry(0, std::max(y, height() - lineHeight), w, lineHeight);
}

QString LoadPane::downloadText() const {
    // Same cast as in `showSnapshot`; these text getters only read what was last set.
    return static_cast<const RateCell*>(download_)->text();
}

QString LoadPane::uploadText() const {
    return static_cast<const RateCell*>(upload_)->text();
}

QString LoadPane::uptimeText() const {
    return static_cast<const UptimeLine*>(uptime_)->text();
}

} // namespace quillmere
