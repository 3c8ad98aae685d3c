/*
 * Builds the small widgets the shelf page is made of: tab chips, the empty-shelf drop zone, a
 * placeholder, file cards and clipboard rows. Each paints its own rounded background through the
 * shared fill and stroke helpers, and takes its sizes from the Appearance scale so it follows the
 * user's text size. Cards and rows do nothing themselves on input; they report clicks, drags,
 * hovering and removal through callbacks set by their owner. A clipboard row keeps its entry's
 * symbol and preview, and `configure` redraws its icon, title, source, age and remove button from
 * a copy mark, the hover state and the current time.
 */
#include "NotchUI/Pages/ShelfPageParts.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/Thumbnail.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere {

namespace {

// The nominal point size is passed through the appearance setting first, so every part scales
// together with the user's chosen text size.
QFont partFont(double size, QFont::Weight weight) {
    return Fonts::font(Appearance::shared().fontSize(size), weight);
}

// Plain text format keeps file names or clipboard previews that look like markup from being
// rendered as rich text; the colour is set through the palette's window text role.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

// A symbol drawn in a fixed box.
class ShelfSymbol final : public QWidget {
public:
    // Transparent to the mouse so hovering and clicks over the icon reach the clipboard row
    // beneath it.
    ShelfSymbol(double size, QWidget* parent) : QWidget(parent), size_(size) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The glyph size stays as given at construction; only the symbol and its colour change here.
    void show(const QString& symbol, const QColor& color) {
        symbol_ = symbol;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(rect()), symbol_, size_, color_);
    }

private:
    double size_;
    QString symbol_;
    QColor color_;
};

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// A border drawn inside the rounded rectangle.
void strokeRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color,
                   double width, const QList<qreal>& dashes = {}) {
    QPen pen(color, width);
    if (!dashes.isEmpty()) {
        // Qt's dash lengths are in units of the pen width.
        QList<qreal> pattern;
        // Each length is divided by the pen width, so the call in the drop zone with {6, 4} at
        // width 1.5 becomes {4, 2.67} pen widths, which draws 6 pixels on and 4 off.
        for (qreal dash : dashes) {
            pattern.append(dash / width);
        }
        pen.setDashPattern(pattern);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so it is pulled in by half its width to stay inside the
    // rectangle; the radius shrinks by the same amount to keep the corner concentric with the fill
    // (width 1.5 gives an inset and radius reduction of 0.75).
    const double inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset,
                            radius - inset);
}

} // namespace

// ---- ShelfTabChip

ShelfTabChip::ShelfTabChip(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), title_(title) {
    // Chips act only on the mouse and never take keyboard focus from the panel.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setText(title);
}

void ShelfTabChip::configure(bool active, int count) {
    active_ = active;
    count_ = count;
    // A change of count changes the width from sizeHint, so the layout is asked to measure the
    // chip again.
    updateGeometry();
    update();
}

QSize ShelfTabChip::sizeHint() const {
    const QFontMetrics titleMetrics(partFont(11, QFont::DemiBold));
    // Mirrors the drawing in paintEvent: a 10 left margin, the symbol box, a 5 gap, the title and
    // a 10 right margin; the height is the title line plus 10.
    int width = 10 + qRound(Appearance::shared().fontSize(10)) + 5 +
                titleMetrics.horizontalAdvance(title_) + 10;
    // A count of zero or less is neither measured nor drawn.
    if (count_ > 0) {
        width +=
            5 +
            QFontMetrics(partFont(11, QFont::Normal)).horizontalAdvance(QString::number(count_));
    }
    return {width, titleMetrics.height() + 10};
}

void ShelfTabChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QColor fill = active_ ? Palette::accent() : Palette::surface();
    if (active_) {
        // The active chip is the accent at 28% opacity; an inactive one is the plain surface.
        fill.setAlphaF(0.28);
    }
    // Half the height as radius makes the chip a capsule.
    const double radius = frame.height() / 2;
    fillRounded(painter, frame, radius, fill);
    const QColor ink = active_ ? Palette::textPrimary() : Palette::textSecondary();
    double x = 10;
    const double symbolSize = Appearance::shared().fontSize(10);
    SymbolIcon::paint(painter, QRectF(x, 0, symbolSize, frame.height()), symbol_, symbolSize, ink);
    x += symbolSize + 5;
    const QFont titleFont = partFont(11, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(ink);
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title_);
    painter.drawText(QRectF(x, 0, titleWidth + 1, frame.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    x += titleWidth + 5;
    if (count_ > 0) {
        QColor countInk = active_ ? Palette::textPrimary() : Palette::textTertiary();
        // On the active chip the count uses primary ink at 80% of its opacity, dimmer than the
        // title beside it.
        if (active_) {
            countInk.setAlphaF(countInk.alphaF() * 0.8);
        }
        painter.setFont(partFont(11, QFont::Normal));
        painter.setPen(countInk);
        // The count takes whatever width is left after the title and its gap.
        painter.drawText(QRectF(x, 0, frame.width() - x, frame.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(count_));
    }
}

// ---- ShelfDropZone

ShelfDropZone::ShelfDropZone(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->addStretch(1);
    const double symbolSize = Appearance::shared().fontSize(22);
    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    // The row is the symbol size rounded up plus 2 pixels, so the glyph is not clipped.
    symbol->setFixedHeight(static_cast<int>(std::ceil(symbolSize)) + 2);
    symbol_ = symbol;
    column->addWidget(symbol);
    auto* title =
        textLabel(L10n::text(QStringLiteral("shelf.drop"), QStringLiteral("Перетащите файлы сюда")),
                  partFont(13, QFont::Normal), Palette::textSecondary(), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* hint = textLabel(L10n::text(QStringLiteral("shelf.drop.hint"),
                                      QStringLiteral("Ничего не копируется и не сохраняется")),
                           partFont(11, QFont::Normal), Palette::textTertiary(), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    // Draws the first, untargeted pixmap; the label is empty until this runs.
    setTargeted(false);
}

void ShelfDropZone::setTargeted(bool targeted) {
    targeted_ = targeted;
    // The pixmap is rendered again on every call, at the widget's device pixel ratio so it stays
    // sharp on dense screens.
    symbol_->setPixmap(QPixmap::fromImage(SymbolIcon::image(
        QStringLiteral("folder.badge.plus"), Appearance::shared().fontSize(22),
        targeted ? Palette::accent() : Palette::textTertiary(), devicePixelRatioF())));
    update();
}

void ShelfDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Appearance::shared().innerRadius(12);
    fillRounded(painter, QRectF(rect()), radius, Palette::surface());
    if (targeted_) {
        // Only while a drag is over the zone does it gain a dashed accent border.
        strokeRounded(painter, QRectF(rect()), radius, Palette::accent(), 1.5, {6, 4});
    }
}

// ---- ShelfPlaceholder

ShelfPlaceholder::ShelfPlaceholder(const QString& symbol, const QString& title, const QString& hint,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addStretch(1);
    auto* image = new QLabel(this);
    image->setAlignment(Qt::AlignCenter);
    // The image is rendered once, at the device pixel ratio the widget has while it is
    // constructed.
    image->setPixmap(QPixmap::fromImage(SymbolIcon::image(
        symbol, Appearance::shared().fontSize(20), Palette::textTertiary(), devicePixelRatioF())));
    column->addWidget(image);
    auto* titleLabel =
        textLabel(title, partFont(13, QFont::Normal), Palette::textSecondary(), this);
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    auto* hintLabel = textLabel(hint, partFont(11, QFont::Normal), Palette::textTertiary(), this);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    column->addWidget(hintLabel);
    column->addStretch(1);
}

// ---- ShelfCard

ShelfCard::ShelfCard(const ShelfItem& item, bool selected, ThumbnailCache& thumbnails,
                     QWidget* parent)
    : QWidget(parent), item_(item), selected_(selected) {
    // The tooltip carries the full name, which the label below may shorten in the middle.
    setToolTip(item.name);
    const double pad = Appearance::shared().padding(6);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(pad), qRound(pad), qRound(pad), qRound(pad));
    column->setSpacing(qRound(Appearance::shared().padding(5)));
    auto* tile = new QWidget(this);
    // The tile ignores the mouse so presses on the thumbnail reach the card's own click and drag
    // handling.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setFixedHeight(qRound(Metric::shelfThumbHeight()));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new Thumbnail(item, QSizeF(160, 96), thumbnails, tile));
    column->addWidget(tile);
    auto* name =
        new ElidedLabel(partFont(11, QFont::Normal), Palette::textPrimary(), Qt::ElideMiddle, this);
    name->setText(item.name);
    // The object name lets the name label be looked up by name from outside.
    name->setObjectName(QStringLiteral("name"));
    column->addWidget(name);
    auto* size =
        new ElidedLabel(partFont(9, QFont::Normal), Palette::textTertiary(), Qt::ElideRight, this);
    size->setText(item.formattedSize());
    column->addWidget(size);
}

// Repaints only when the selection actually changes.
void ShelfCard::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

void ShelfCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Appearance::shared().innerRadius(12);
    fillRounded(painter, QRectF(rect()), radius, Palette::surface());
    // The thumbnail's tile.
    const QWidget* tile = layout()->itemAt(0)->widget();
    fillRounded(painter, QRectF(tile->geometry()), Appearance::shared().innerRadius(8),
                Palette::surface());
    if (selected_) {
        strokeRounded(painter, QRectF(rect()), radius, Palette::accent(), 1.5);
    }
}

// Only a left press starts a possible click or drag; other buttons are ignored.
void ShelfCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position().toPoint();
    }
}

void ShelfCard::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Distance is measured as Manhattan length: a move of (3, 2) counts as 5 against the
    // platform's drag distance. The press is cleared before the callback so the release that
    // follows a drag is not also taken as a click.
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() >=
        QApplication::startDragDistance()) {
        pressedAt_.reset();
        if (onDrag) {
            // The callback is copied before it runs, so the handler may replace or clear onDrag
            // without destroying the function being executed.
            const auto drag = onDrag;
            drag();
        }
    }
}

void ShelfCard::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a recorded left press and a release inside the card; releasing outside it
    // cancels the click.
    if (pressedAt_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        pressedAt_.reset();
        if (onClick) {
            const auto click = onClick;
            click();
        }
    }
    // Any release ends the press, whatever the button.
    pressedAt_.reset();
}

// ---- ClipboardRow

ClipboardRow::ClipboardRow(const ClipboardEntry& entry, QWidget* parent)
    : QWidget(parent), entry_(entry), entrySymbol_(symbolFor(entry)),
      entryPreview_(entry.preview()) {
    // Hover attribute makes the row receive enter and leave events, which drive the swap between
    // age and remove button.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(9);
    // The glyph is drawn at size 11 inside a square box of size 16, both scaled by the appearance
    // setting.
    auto* icon = new ShelfSymbol(Appearance::shared().fontSize(11), this);
    icon->setFixedSize(qRound(Appearance::shared().fontSize(16)),
                       qRound(Appearance::shared().fontSize(16)));
    icon_ = icon;
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ =
        new ElidedLabel(partFont(11, QFont::Normal), Palette::textPrimary(), Qt::ElideRight, this);
    source_ =
        new ElidedLabel(partFont(9, QFont::Normal), Palette::textTertiary(), Qt::ElideRight, this);
    texts->addWidget(title_);
    texts->addWidget(source_);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    age_ = textLabel({}, partFont(11, QFont::Normal), Palette::textTertiary(), this);
    row->addWidget(age_, 0, Qt::AlignVCenter);
    remove_ = new GlyphButton(
        QStringLiteral("xmark"), 9, QFont::Medium, Palette::textTertiary(), false,
        [this] {
            if (onRemove) {
                const auto remove = onRemove;
                remove();
            }
        },
        this);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    // Starts with no mark and no hover, passing the capture time as the current time, so the first
    // age text measures zero elapsed time until the owner configures the row with the clock.
    configure(std::nullopt, false, entry.capturedAt);
}

// Only the cached data changes; the shown texts follow at the next configure call.
void ClipboardRow::setEntry(const ClipboardEntry& entry) {
    entry_ = entry;
    entrySymbol_ = symbolFor(entry);
    entryPreview_ = entry.preview();
}

QString ClipboardRow::symbolFor(const ClipboardEntry& entry) {
    switch (entry.payload.kind()) {
    case ClipboardEntry::Payload::Kind::text:
        // Text that the entry counts as a link gets its own symbol; other text gets the paragraph
        // symbol.
        return entry.isLink() ? QStringLiteral("link") : QStringLiteral("text.alignleft");
    case ClipboardEntry::Payload::Kind::image:
        return QStringLiteral("photo");
    case ClipboardEntry::Payload::Kind::fileURL:
        return QStringLiteral("doc");
    }
    // Reached only for a kind value outside the listed cases.
    return QStringLiteral("doc");
}

void ClipboardRow::configure(std::optional<Mark> mark, bool hovered, double now) {
    // A mark for another entry is dropped, so the page can hand the same mark to every row and
    // only the matching row shows it.
    if (mark && mark->id != entry_.id) {
        mark.reset();
    }
    if (mark) {
        symbol_ =
            mark->ok ? QStringLiteral("checkmark") : QStringLiteral("exclamationmark.triangle");
        symbolColor_ = mark->ok ? Palette::accent() : Palette::warning();
        title_->setText(
            mark->ok ? L10n::text(QStringLiteral("clipboard.copied"), QStringLiteral("Скопировано"))
                     : L10n::text(QStringLiteral("clipboard.copyFailed"),
                                  QStringLiteral("Не удалось скопировать")));
    } else {
        symbol_ = entrySymbol_;
        symbolColor_ = Palette::textTertiary();
        title_->setText(entryPreview_);
    }
    static_cast<ShelfSymbol*>(icon_)->show(symbol_, symbolColor_);
    // The source line is hidden while a mark is shown or when the entry has no app name.
    const bool source = !mark && entry_.sourceAppName.has_value();
    source_->setVisible(source);
    source_->setText(entry_.sourceAppName.value_or(QString()));
    age_->setText(Format::relative(entry_.capturedAt, now));
    // Hovering swaps the age text for the remove button in the same place.
    age_->setVisible(!hovered);
    remove_->setVisible(hovered);
}

QString ClipboardRow::titleText() const {
    return title_->text();
}

bool ClipboardRow::showsSource() const {
    // isHidden reflects the row's own choice even when the row or an ancestor is not currently
    // shown, where isVisible would be false.
    return !source_->isHidden();
}

QString ClipboardRow::ageText() const {
    // Returns empty while hovering hides the age.
    return age_->isHidden() ? QString() : age_->text();
}

void ClipboardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), Appearance::shared().innerRadius(8), Palette::surface());
}

void ClipboardRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The base handler runs first; the hover callback then reports entering or leaving.
    if (onHover) {
        const auto hover = onHover;
        hover(true);
    }
}

void ClipboardRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onHover) {
        const auto hover = onHover;
        hover(false);
    }
}

void ClipboardRow::mouseReleaseEvent(QMouseEvent* event) {
    // A row fires on any left release inside it; unlike a card it does not track where the press
    // began.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick) {
        const auto click = onClick;
        click();
    }
}

} // namespace quillmere
