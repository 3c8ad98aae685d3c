/*
 * Builds the notifications page and paints its rows. A NotificationRowView draws a rounded row
 * with the app icon, a one-line headline, up to two lines of detail and the age, and its height
 * follows its width through detailLines. setNow repaints only when the shown age changes.
 * NotificationsPage builds a toolbar, a banner, a placeholder and a scroll list from the shared
 * appearance, and throws all of it away and builds it again on any appearance signal. On model
 * changes refresh shows or hides those parts and reconciles the rows by notification id, reusing
 * row widgets. A row click calls the environment's launch with the note's app identifier, and the
 * banner's text button opens the access pane through the model's URL handler.
 */
#include "NotchUI/Pages/NotificationsPage.h"

#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Activities/AppIcon.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowTicks.h"
#include "NotchUI/Pages/PageParts.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <optional>

namespace quillmere {

namespace {

// Row geometry in pixels. textWidth, heightForWidth and paintEvent all use these same values, so
// changing one moves where text fits and how tall every row is.
constexpr double rowPadV = 5;
constexpr double rowPadH = 7;
constexpr double notificationIconSide = 20;
constexpr double notificationRowSpacing = 8;
constexpr double ageGap = 6;
constexpr double rowRadius = 8;

// A symbol drawn in a fixed square.
class NotificationSymbol final : public QWidget {
public:
    NotificationSymbol(QString symbol, double size, QColor color, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), size_(size), color_(std::move(color)) {
        // Rounds the side up, so a fractional size such as 16.8 gets a 17-pixel square and the
        // symbol is not cut off.
        const int side = static_cast<int>(std::ceil(size_));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(rect()), symbol_, size_, color_);
    }

private:
    QString symbol_;
    double size_;
    QColor color_;
};

// The access button: its text alone, in the info ink.
class TextButton final : public QAbstractButton {
public:
    TextButton(const QString& text, const QFont& font, QColor color, QWidget* parent)
        : QAbstractButton(parent), color_(std::move(color)) {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The hint is the text's advance plus two pixels by one font line. With the fixed size
        // policy, this is the size the banner row gives the button.
        return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(color_);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor color_;
};

// Picks the dark or light variant from the appearance at call time. A theme change therefore needs
// a new call, which restyle's rebuild makes for the access button.
QColor inkColor(const NotchInk& ink) {
    const NotchColor& c = Appearance::shared().isDark() ? ink.onDark : ink.onLight;
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue));
}

} // namespace

// ---- The row.

NotificationRowView::NotificationRowView(const NotchNotification& note,
                                         std::function<void()> action, QWidget* parent)
    : QWidget(parent), note_(note), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height-for-width lets the list's layout ask heightForWidth, because the detail wraps
    // differently at each width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The action is replaced even for an equal note, since each refresh builds a new lambda holding a
// copy of the note. An equal note skips the relayout and the repaint.
void NotificationRowView::setNote(const NotchNotification& note, std::function<void()> action) {
    action_ = std::move(action);
    if (note == note_) {
        return;
    }
    note_ = note;
    updateGeometry();
    update();
}

// Compares the rendered age before and after the change, so ticks that leave the shown age the
// same cost no repaint.
void NotificationRowView::setNow(double now) {
    if (now == now_) {
        return;
    }
    const QString before = ageText();
    now_ = now;
    if (ageText() != before) {
        update();
    }
}

QString NotificationRowView::ageText() const {
    return Format::relative(note_.date, now_);
}

// The width left for the headline and detail. For example, a 300-pixel row with a 40-pixel age
// gives 300 − 14 − 20 − 8 − 6 − 40 = 212. A negative result is clamped to 0, which makes
// detailLines return nothing.
int NotificationRowView::textWidth(int width) const {
    const QFontMetricsF age(Typo::caption());
    return std::max(0, static_cast<int>(width - 2 * rowPadH - notificationIconSide -
                                        notificationRowSpacing - ageGap -
                                        std::ceil(age.horizontalAdvance(ageText()))));
}

namespace {

// `text` laid out in `width`: its first line, and whether more follows, the rest on one line
// (both trimmed). None for a text that makes no line.
struct DetailSplit {
    // The first laid-out line, trimmed.
    QString first;
    // Set only when text remains after the first line; newlines in it become spaces.
    std::optional<QString> rest;
};

std::optional<DetailSplit> splitDetail(QString text, int width) {
    // Newlines become Unicode line separators, so QTextLayout ends the first line at them as well
    // as at the width.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, Typo::caption());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // A layout that makes no line yields none, and callers then show no detail.
    if (!first.isValid()) {
        layout.endLayout();
        return std::nullopt;
    }
    first.setLineWidth(width);
    layout.endLayout();
    DetailSplit out{text.mid(first.textStart(), first.textLength()).trimmed(), std::nullopt};
    // The first line ends before the text does, so the remainder becomes the second line.
    if (const qsizetype end = first.textStart() + first.textLength(); end < text.size()) {
        QString rest = text.mid(end).trimmed();
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        out.rest = std::move(rest);
    }
    return out;
}

} // namespace

QStringList NotificationRowView::detailLines(int width) const {
    const QString detail = note_.detail();
    // An empty detail or a width of zero or less gives no lines, and heightForWidth then reserves
    // space for the headline alone.
    if (detail.isEmpty() || width <= 0) {
        return {};
    }
    const QFontMetricsF metrics{QFontMetrics(Typo::caption())};
    // Two lines show: a head of the detail whose second line is already too wide shows them as
    // all of it would, so a long detail costs what two lines hold.
    const QString head = ElidedText::shownHead(detail, [&](const QString& part) {
        // True once this part of the detail has a second line that is already wider than the
        // width.
        const std::optional<DetailSplit> split = splitDetail(part, width);
        return split && split->rest && !ElidedText::fits(*split->rest, metrics, width);
    });
    // The chosen head is split again. Its first line is drawn as laid out, and any rest is elided
    // to one line, so the result has at most two entries.
    const std::optional<DetailSplit> split = splitDetail(head, width);
    if (!split) {
        return {};
    }
    QStringList lines{split->first};
    if (split->rest) {
        lines << ElidedText::elide(*split->rest, metrics, width);
    }
    return lines;
}

// Height is the body line, plus a 1-pixel gap and one caption line per detail line, but never less
// than the icon. With a 16-pixel body, 13-pixel caption and two detail lines: 16 + 1 + 26 = 43,
// plus 10 padding is 53. With no detail: max(20, 16) + 10 = 30.
int NotificationRowView::heightForWidth(int width) const {
    const QFontMetricsF body(Typo::body());
    const QFontMetricsF caption(Typo::caption());
    double texts = body.height();
    const qsizetype lines = detailLines(textWidth(width)).size();
    if (lines > 0) {
        texts += 1 + lines * caption.height();
    }
    return static_cast<int>(std::ceil(2 * rowPadV + std::max(notificationIconSide, texts)));
}

QSize NotificationRowView::sizeHint() const {
    // Uses 200 as the least width, so a row not yet laid out still reports a workable height.
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

void NotificationRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, rowRadius, rowRadius);
    // The stronger surface marks the row under the pointer.
    painter.fillPath(shape, hovering_ ? Palette::surfaceStrong() : Palette::surface());

    const double left = rowPadH;
    AppIcon::paint(painter, QRectF(left, rowPadV, notificationIconSide, notificationIconSide),
                   AppIcon::icon(note_.appBundleID), notificationIconSide);

    const QString age = ageText();
    const QFont captionFont = Typo::caption();
    const QFontMetricsF caption(captionFont);
    const double ageWidth = std::ceil(caption.horizontalAdvance(age));
    painter.setFont(captionFont);
    painter.setPen(Palette::textTertiary());
    // The age is right-aligned in a box one body line tall at the row's top, so it lines up with
    // the headline. The extra pixel keeps the rounded-up width from clipping the last glyph.
    painter.drawText(QRectF(frame.right() - rowPadH - ageWidth, rowPadV, ageWidth + 1,
                            QFontMetricsF(Typo::body()).height()),
                     Qt::AlignRight | Qt::AlignVCenter, age);

    const double textLeft = left + notificationIconSide + notificationRowSpacing;
    const int width = textWidth(this->width());
    const QFont bodyFont = Typo::body();
    const QFontMetricsF body(bodyFont);
    painter.setFont(bodyFont);
    painter.setPen(Palette::textPrimary());
    QString headline = note_.headline();
    // Newlines are flattened so the headline stays on its single line.
    headline.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(QRectF(textLeft, rowPadV, width, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     ElidedText::elide(headline, QFontMetricsF(bodyFont), width));
    // Detail starts one pixel below the headline, the same gap heightForWidth adds.
    double y = rowPadV + body.height() + 1;
    painter.setFont(captionFont);
    painter.setPen(Palette::textSecondary());
    for (const QString& line : detailLines(width)) {
        painter.drawText(QRectF(textLeft, y, width, caption.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += caption.height();
    }
}

void NotificationRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    update();
}

void NotificationRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    // Leaving cancels a press, so a release after the pointer has left never counts as a click.
    pressed_ = false;
    update();
}

void NotificationRowView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void NotificationRowView::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press on this row and a left release inside its rect.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click && action_) {
        // Runs a copy, so the callable stays alive even if the call replaces action_ through
        // setNote.
        const auto action = action_;
        action();
    }
}

// ---- The page.

NotificationsPage::NotificationsPage(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), env_(std::move(environment)) {
    build();
    connect(&model_, &AppModel::notificationsChanged, this, &NotificationsPage::refresh);
    connect(&model_, &AppModel::notificationStateChanged, this, &NotificationsPage::refresh);
    // On each model tick, every row gets the model's time and repaints only if its age text
    // changed.
    followTicks(this, model_, NotchPage::notifications, [this] {
        for (NotificationRowView* row : std::as_const(rows_)) {
            row->setNow(model_.tick());
        }
    });
    Appearance& look = Appearance::shared();
    // Every appearance signal leads to the same full rebuild.
    for (auto signal : {&Appearance::themeChanged, &Appearance::tintChanged,
                        &Appearance::cornerChanged, &Appearance::scaleChanged,
                        &Appearance::densityChanged, &Appearance::systemIsDarkChanged}) {
        connect(&look, signal, this, &NotificationsPage::restyle);
    }
}

void NotificationsPage::restyle() {
    // Every size and colour comes from the appearance, so a change rebuilds the page.
    rows_.clear();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // The old layout must go before build can install a new one on this widget.
    delete layout();
    build();
}

void NotificationsPage::build() {
    const Appearance& look = Appearance::shared();
    auto* page = new QVBoxLayout(this);
    // Sizes go through the appearance's padding and height scales, rounded to whole pixels for the
    // layouts.
    const int pad = qRound(look.padding(20));
    page->setContentsMargins(pad, 0, pad, 0);
    page->setSpacing(qRound(look.padding(8)));

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(qRound(look.contentHeight(26)));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    QFont overline = Typo::overline();
    overline.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    auto* title = plainLabel(overline, Palette::textTertiary(), toolbar);
    title->setText(L10n::text(QStringLiteral("page.notifications"), QStringLiteral("Уведомления")));
    bar->addWidget(title, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addSpacing(8);
    count_ = plainLabel(Typo::caption(), Palette::textTertiary(), toolbar);
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    clear_ = new GlyphButton(
        QStringLiteral("trash"), 12, QFont::Medium, Palette::textSecondary(), false,
        [this] { model_.clearNotifications(); }, toolbar);
    bar->addWidget(clear_, 0, Qt::AlignVCenter);
    page->addWidget(toolbar);

    // Content.
    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(qRound(look.padding(6)));
    page->addLayout(content, 1);

    banner_ = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(6);
    // The symbol died with the old banner. refresh deletes and recreates it on every call, so it
    // must not point at a deleted widget.
    bannerSymbol_ = nullptr;
    bannerText_ = plainLabel(Typo::caption(), Palette::textSecondary(), banner_);
    bannerText_->setObjectName(QStringLiteral("bannerText"));
    bannerText_->setWordWrap(true);
    bannerText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    bannerText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Neither the row nor the text is aligned in the banner: an aligned layout or item gets the
    // height of its size hint, laid out for another width, and a long notice loses its last lines.
    bannerRow->addWidget(bannerText_, 1);
    auto* grant = new TextButton(
        L10n::text(QStringLiteral("notifications.grant"), QStringLiteral("Подробнее")),
        Typo::caption(), inkColor(NotchInk::info), banner_);
    connect(grant, &QAbstractButton::clicked, this, &NotificationsPage::openAccess);
    grant_ = grant;
    bannerRow->addWidget(grant_, 0, Qt::AlignTop);
    content->addWidget(banner_);

    placeholder_ = new QWidget(this);
    auto* holder = new QVBoxLayout(placeholder_);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(5);
    holder->addStretch(1);
    holder->addWidget(new NotificationSymbol(QStringLiteral("bell"), look.fontSize(20),
                                             Palette::textTertiary(), placeholder_),
                      0, Qt::AlignHCenter);
    auto* empty = plainLabel(Typo::body(), Palette::textSecondary(), placeholder_);
    empty->setText(
        L10n::text(QStringLiteral("notifications.empty"), QStringLiteral("Уведомлений пока нет")));
    empty->setAlignment(Qt::AlignHCenter);
    holder->addWidget(empty);
    hint_ = plainLabel(Typo::caption(), Palette::textTertiary(), placeholder_);
    hint_->setText(
        L10n::text(QStringLiteral("notifications.empty.hint"),
                   QStringLiteral("Новые появятся здесь и останутся, пока их не убрать")));
    hint_->setAlignment(Qt::AlignHCenter);
    hint_->setWordWrap(true);
    holder->addWidget(hint_);
    holder->addStretch(1);
    content->addWidget(placeholder_, 1);

    auto* column = new QWidget;
    rowsLayout_ = new QVBoxLayout(column);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(qRound(look.padding(6)));
    // A trailing stretch keeps the rows at the top. refreshRows inserts rows ahead of it.
    rowsLayout_->addStretch(1);
    list_ = new FadingScrollView(18, column, this);
    content->addWidget(list_, 1);

    // The new widgets show the model's current state at once, not only after the next change.
    refresh();
}

void NotificationsPage::refresh() {
    const NotificationService::State& state = model_.notificationState();
    const bool running = state.kind() == NotificationService::State::Kind::running;
    const bool empty = model_.notifications().isEmpty();

    count_->setVisible(!empty);
    count_->setText(QString::number(model_.notifications().size()));
    clear_->setVisible(!empty);

    // A running mirror has a banner only for a notice (what was cleared from its folder).
    const bool banner = !running || !state.message().isEmpty();
    banner_->setVisible(banner);
    if (banner) {
        // Without the callback, access counts as never granted.
        const bool granted = env_.accessWasGranted && env_.accessWasGranted();
        const NotificationStatus::Presentation shown =
            NotificationStatus::presentation(state, true, granted);
        auto* row = static_cast<QHBoxLayout*>(banner_->layout());
        // The symbol is recreated each time because its glyph and tone follow the state. Index 0
        // puts it before the text.
        delete bannerSymbol_;
        bannerSymbol_ = new NotificationSymbol(shown.symbol,
                                               QFontMetricsF(Typo::captionStrong()).height() * 0.8,
                                               Palette::tone(shown.tone), banner_);
        row->insertWidget(0, bannerSymbol_, 0, Qt::AlignTop);
        bannerText_->setText(shown.text);
        const bool hasPane = env_.accessPane && env_.accessPane().has_value();
        // The access button shows only when the presentation offers it and the environment has a
        // settings pane to open.
        grant_->setVisible(shown.offersAccess && hasPane);
    }
    placeholder_->setVisible(empty);
    // The hint shows only while the mirror runs; the placeholder itself shows whenever the list is
    // empty.
    hint_->setVisible(running);
    list_->setVisible(!empty);
    refreshRows();
}

void NotificationsPage::refreshRows() {
    // Rows for ids still in the model are taken out of rows_ and reused. A repeated id after the
    // first is skipped. Whatever is left in rows_ belongs to notifications that are gone and is
    // deleted.
    QHash<QString, NotificationRowView*> kept;
    QList<NotificationRowView*> order;
    for (const NotchNotification& note : model_.notifications()) {
        if (kept.contains(note.id)) {
            continue;
        }
        auto action = [this, note] { activate(note); };
        NotificationRowView* row = rows_.take(note.id);
        if (row) {
            row->setNote(note, action);
        } else {
            row = new NotificationRowView(note, action, list_->content());
        }
        row->setNow(model_.tick());
        kept.insert(note.id, row);
        order << row;
    }
    qDeleteAll(rows_);
    rows_ = kept;
    // Every kept row is removed and reinserted, so the layout follows the model's order even when
    // rows were reused.
    for (NotificationRowView* row : order) {
        rowsLayout_->removeWidget(row);
    }
    // Inserting at index i keeps the stretch last: three notes go to indexes 0, 1 and 2, and the
    // stretch ends at 3.
    for (qsizetype i = 0; i < order.size(); ++i) {
        rowsLayout_->insertWidget(static_cast<int>(i), order[i]);
        // A new child of an already visible parent stays hidden until shown.
        order[i]->show();
    }
}

QList<NotificationRowView*> NotificationsPage::rows() const {
    QList<NotificationRowView*> shown;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        // qobject_cast skips the stretch item, whose widget is null.
        if (auto* row = qobject_cast<NotificationRowView*>(rowsLayout_->itemAt(i)->widget())) {
            shown << row;
        }
    }
    return shown;
}

void NotificationsPage::activate(const NotchNotification& note) {
    // The notification stays in the list and the panel stays open.
    if (env_.launch) {
        env_.launch(note.appBundleID);
    }
}

void NotificationsPage::openAccess() {
    if (!env_.accessPane) {
        return;
    }
    const std::optional<QUrl> pane = env_.accessPane();
    // Opens only a valid URL, and only when the model has a handler. The handler is called through
    // a copy.
    if (pane && pane->isValid() && model_.openURLHandler) {
        const auto open = model_.openURLHandler;
        open(*pane);
    }
}

bool NotificationsPage::showsBanner() const {
    return !banner_->isHidden();
}

QString NotificationsPage::bannerText() const {
    return bannerText_->text();
}

bool NotificationsPage::showsAccessButton() const {
    // isHidden checks only the button's own flag, so the banner's visibility is checked too.
    return showsBanner() && !grant_->isHidden();
}

bool NotificationsPage::showsPlaceholder() const {
    return !placeholder_->isHidden();
}

bool NotificationsPage::showsHint() const {
    return showsPlaceholder() && !hint_->isHidden();
}

QString NotificationsPage::countText() const {
    // Empty when the count is hidden, which happens when there are no notifications.
    return count_->isHidden() ? QString() : count_->text();
}

} // namespace quillmere
