/*
 * Builds, lays out and feeds the calculator tab: a column on the left with the main line, status
 * line, divider, hint or history rows and memory keys, and the keypad grid to its right. build
 * makes each child once. The model's signals go to showLine, showStatus and showHistory, which
 * push the model's current values into those children, and restyle reruns all three after an
 * appearance change. layoutChildren places everything from the top down and runs on resize and
 * after each history rebuild. keys_ keeps the order of CalculatorKeypad::rows followed by side,
 * and both readKeypad and layoutChildren index it by that order.
 */
#include "NotchUI/Pages/CalculatorPane.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Tools/CalculatorKeypad.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/CalcButton.h"
#include "NotchUI/Pages/FollowAppearance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Gap in points between neighbouring keys, across and down alike; keypadFrames takes four of them
// out of each dimension.
constexpr double keyGap = 5;
// Space between the left column and the keypad.
constexpr double calculatorColumnGap = 12;
// Space below each of the main line, the status line, the divider and the hint.
constexpr double calculatorLineGap = 4;
// Space between stacked history rows.
constexpr double historyGap = 3;

// Each font is made anew on every call from Appearance::shared(), so a size change shows up on the
// next restyle or layout.
QFont mainFont() {
    return Fonts::font(Appearance::shared().fontSize(22), QFont::Light);
}
QFont statusFont() {
    return Fonts::font(Appearance::shared().fontSize(11), QFont::Normal);
}
QFont hintFont() {
    return Fonts::font(Appearance::shared().fontSize(9), QFont::Normal);
}
QFont expressionFont() {
    return Fonts::font(Appearance::shared().fontSize(9), QFont::Normal);
}
QFont resultFont() {
    return Fonts::font(Appearance::shared().fontSize(11), QFont::DemiBold);
}
QFont memoryFont() {
    return Fonts::font(Appearance::shared().fontSize(10), QFont::Bold);
}

// Rounds the font's line height up to whole pixels; a height of 26.4 gives 27, so stacked lines
// never overlap.
int calculatorLineHeight(const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

// One line of text, right-aligned, shrunk then elided to its width.
class FittedLine : public QWidget {
public:
    // minimumScale bounds how far FittedText::fit may shrink the font before it elides with elide.
    FittedLine(double minimumScale, Qt::TextElideMode elide, QWidget* parent)
        : QWidget(parent), minimumScale_(minimumScale), elide_(elide) {}

    void display(const QString& text, const QFont& font, const QColor& color) {
        // Unchanged text, font and colour skip both the refit and the repaint, so a signal that
        // repeats a value costs nothing.
        if (text == text_ && font == font_ && color == color_) {
            return;
        }
        text_ = text;
        font_ = font;
        color_ = color;
        refit();
        update();
    }
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }
    const FittedText& fitted() const { return fitted_; }

protected:
    // A new width changes the fit, so it is redone here; paintEvent only draws the kept result.
    void resizeEvent(QResizeEvent*) override { refit(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(fitted_.font);
        painter.setPen(color_);
        painter.drawText(QRectF(rect()), Qt::AlignRight | Qt::AlignVCenter, fitted_.text);
    }

private:
    void refit() { fitted_ = FittedText::fit(text_, font_, width(), minimumScale_, elide_); }

    double minimumScale_;
    Qt::TextElideMode elide_;
    QString text_;
    QFont font_;
    QColor color_;
    FittedText fitted_;
};

// The line in large type; a click anywhere on it copies.
class MainLine final : public FittedLine {
public:
    MainLine(std::function<void()> onClick, QWidget* parent)
        // The end of the line is what is being typed, so a line too long loses its start.
        : FittedLine(0.5, Qt::ElideLeft, parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(L10n::text(QStringLiteral("calc.copy.hint"),
                              QStringLiteral("Нажмите, чтобы скопировать")));
    }

protected:
    // Remembers only a left press; accepting the event keeps the press from reaching the parent.
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    // A click needs a left press and then a left release inside the line; moving out before
    // releasing cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click && onClick_) {
            onClick_();
        }
    }

private:
    std::function<void()> onClick_;
    bool pressed_ = false;
};

class Divider final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF area(rect());
        // Fills the whole rect, one pixel high, with the stroke colour through OpaqueLayer::draw.
        OpaqueLayer::draw(painter, area, Palette::stroke(),
                          [&area](QPainter& p, const QColor& ink) { p.fillRect(area, ink); });
    }
};

// The typing hint: right-aligned, wrapped onto as many lines as it needs.
class WrappedText final : public QWidget {
public:
    WrappedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

    // Measures the wrapped hint in a box of the given width (at least 1) and practically unbounded
    // height, then rounds up; layoutChildren sizes the hint with it.
    int heightFor(int width) const {
        const QRectF box = QFontMetricsF(hintFont())
                               .boundingRect(QRectF(0, 0, std::max(width, 1), 1e6),
                                             Qt::AlignRight | Qt::TextWordWrap, text_);
        return static_cast<int>(std::ceil(box.height()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(hintFont());
        painter.setPen(Palette::textTertiary());
        painter.drawText(QRectF(rect()), Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap, text_);
    }

private:
    QString text_;
};

// A past result: its expression small above it; a click puts the result back on the line.
class HistoryRow final : public QAbstractButton {
public:
    // Keeps its own copy of the entry, so the row draws and names itself from that copy.
    HistoryRow(const CalculatorModel::Entry& entry, QWidget* parent)
        : QAbstractButton(parent), entry_(entry) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(entry.result);
    }
    // Expression line above the result line; every row gets this same height.
    static int rowHeight() {
        return calculatorLineHeight(expressionFont()) + calculatorLineHeight(resultFont());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const double w = width();
        const int top = calculatorLineHeight(expressionFont());
        const auto line = [&](const QString& text, const QFont& font, const QColor& color,
                              const QRectF& box) {
            // A minimum scale of 1.0 allows no shrinking, so a line too wide is only elided.
            const FittedText fitted = FittedText::fit(text, font, w, 1.0);
            painter.setFont(fitted.font);
            painter.setPen(color);
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, fitted.text);
        };
        line(entry_.expression, expressionFont(), Palette::textTertiary(), QRectF(0, 0, w, top));
        line(entry_.result, resultFont(), Palette::textSecondary(),
             QRectF(0, top, w, height() - top));
    }

private:
    CalculatorModel::Entry entry_;
};

} // namespace

// build makes every child before the model's signals are connected, so no handler runs against a
// null child.
CalculatorPane::CalculatorPane(CalculatorModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    build();
    connect(&model_, &CalculatorModel::inputChanged, this, &CalculatorPane::showLine);
    // Preview, error and notice all feed the one status line, which showStatus works out from all
    // three together.
    for (auto signal : {&CalculatorModel::previewChanged, &CalculatorModel::errorTextChanged,
                        &CalculatorModel::noticeChanged}) {
        connect(&model_, signal, this, &CalculatorPane::showStatus);
    }
    connect(&model_, &CalculatorModel::historyChanged, this, &CalculatorPane::showHistory);
    followAppearance(this, [this] { restyle(); });
}

void CalculatorPane::build() {
    CalculatorModel* model = &model_;
    // The lambda holds the model pointer rather than the pane, and a click copies through the
    // model.
    mainLine_ = new MainLine([model] { model->copyResult(); }, this);
    statusLine_ = new FittedLine(0.7, Qt::ElideRight, this);
    divider_ = new Divider(this);
    hint_ = new WrappedText(
        L10n::text(
            QStringLiteral("calc.hint"),
            QStringLiteral("Считайте с клавиатуры: цифры, скобки, + − × ÷, Enter и N для ±")),
        this);

    // Each memory key pairs its title with a model member function; the title is also stored as
    // the button's object name, which restyle reads back as its label.
    const struct {
        const char16_t* title;
        void (CalculatorModel::*operation)();
    } memory[] = {
        {u"M+", &CalculatorModel::memoryAdd},
        {u"M\u2212", &CalculatorModel::memorySubtract},
        {u"MR", &CalculatorModel::memoryRecall},
        {u"MC", &CalculatorModel::memoryClear},
    };
    for (const auto& key : memory) {
        const auto operation = key.operation;
        // The model and the member pointer are captured by value, so each button calls its own
        // operation.
        auto* button = new PillButton([model, operation] { (model->*operation)(); }, this);
        button->setObjectName(QString::fromUtf16(key.title));
        memoryKeys_ << button;
    }

    // Makes one click handler per key that applies that key's action to the model, with the action
    // copied into the handler.
    const auto keyAction = [model](const CalculatorAction& action) {
        return [model, action] { action.apply(*model); };
    };
    // Keys are made row by row and then the side column, which gives keys_ the order that
    // layoutChildren and readKeypad index by.
    for (const QList<CalculatorKeypad::Key>& row : CalculatorKeypad::rows()) {
        for (const CalculatorKeypad::Key& key : row) {
            keys_ << new CalcButton(key, keyAction(key.action), this);
        }
    }
    for (const CalculatorKeypad::Key& key : CalculatorKeypad::side()) {
        keys_ << new CalcButton(key, keyAction(key.action), this);
    }
    // restyle fills every child with text and colours before the first layout.
    restyle();
}

void CalculatorPane::restyle() {
    for (PillButton* button : memoryKeys_) {
        // Each memory key shows a single part, its object name in the memory font, with insets of
        // 5 by 3 on the surface fill.
        button->setParts({{{}, button->objectName(), memoryFont(), Palette::textSecondary()}}, 0);
        button->setInsets(5, 3);
        button->setFill(Palette::surface());
    }
    // The line, status and history are shown again so their fonts and colours follow the new
    // appearance.
    showLine();
    showStatus();
    showHistory();
    update();
}

void CalculatorPane::readKeypad() {
    // The separator key's title follows the locale.
    QList<CalculatorKeypad::Key> all;
    for (const QList<CalculatorKeypad::Key>& row : CalculatorKeypad::rows()) {
        all << row;
    }
    all << CalculatorKeypad::side();
    // Keys are matched by index in the same row-then-side order as build; the two bounds stop at
    // the shorter list.
    for (qsizetype i = 0; i < all.size() && i < keys_.size(); ++i) {
        // setKey ignores an equal key, so only keys whose title or action changed repaint.
        keys_[i]->setKey(all[i]);
    }
}

void CalculatorPane::changeEvent(QEvent* event) {
    // Only a locale change rereads the keypad; every event still goes on to QWidget.
    if (event->type() == QEvent::LocaleChange) {
        readKeypad();
    }
    QWidget::changeEvent(event);
}

void CalculatorPane::showLine() {
    // The cast holds because build made mainLine_ a MainLine.
    static_cast<MainLine*>(mainLine_)->display(model_.displayText(), mainFont(),
                                               Palette::textPrimary());
}

void CalculatorPane::showStatus() {
    const auto& error = model_.errorText();
    // With no error, notice or preview the line shows a single space; an error outranks a notice,
    // which outranks a preview, and only an error takes the warning colour.
    QString text = QStringLiteral(" ");
    if (error) {
        text = *error;
    } else if (model_.notice()) {
        text = *model_.notice();
    } else if (model_.preview()) {
        text = *model_.preview();
    }
    static_cast<FittedLine*>(statusLine_)
        ->display(text, statusFont(), error ? Palette::warning() : Palette::textSecondary());
}

void CalculatorPane::showHistory() {
    // Later: the change may come from a click that one of them is handling.
    for (QAbstractButton* row : historyRows_) {
        // Hidden at once, so the old rows stop showing before they are freed.
        row->hide();
        row->deleteLater();
    }
    historyRows_.clear();
    CalculatorModel* model = &model_;
    for (const CalculatorModel::Entry& entry : model_.history()) {
        auto* row = new HistoryRow(entry, this);
        // The entry is captured by value, so a click uses the entry this row shows even after the
        // model's history changes.
        connect(row, &QAbstractButton::clicked, this, [model, entry] { model->use(entry); });
        historyRows_ << row;
        row->show();
    }
    // The hint shows only while the history is empty; layoutChildren then reserves space for it,
    // so it runs after this.
    hint_->setVisible(model_.history().isEmpty());
    layoutChildren();
}

CalculatorPane::KeypadFrames CalculatorPane::keypadFrames(const QRectF& area) {
    // Each of five columns gets an equal share of what is left after four gaps, at least 1; a
    // width of 225 gives (225 − 20) / 5 = 41 points, and a height of 120 gives rows of 20.
    const double column = std::max((area.width() - 4 * keyGap) / 5, 1.0);
    const double row = std::max((area.height() - 4 * keyGap) / 5, 1.0);
    KeypadFrames frames;
    // The four left columns are filled row by row, so the frame at r × 4 + c matches the keys of
    // the rows in order.
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            frames.keys << QRectF(area.left() + c * (column + keyGap),
                                  area.top() + r * (row + keyGap), column, row);
        }
    }
    // The fifth column starts after four columns and their gaps; with a width of 225 at left 0
    // that is 4 × 46 = 184.
    const double sideLeft = area.left() + 4 * (column + keyGap);
    frames.backspace = QRectF(sideLeft, area.top(), column, row);
    // "=" spans rows two to five: four rows and the three gaps between them, so its bottom lines
    // up with the last row's.
    frames.equals = QRectF(sideLeft, area.top() + row + keyGap, column, 4 * row + 3 * keyGap);
    return frames;
}

void CalculatorPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CalculatorPane::layoutChildren() {
    // The column takes Metric::calcDisplayWidth() cut to an int and clamped into 0..width(), so a
    // pane narrower than that gives the column all its width and leaves the keypad none.
    const int columnWidth =
        std::clamp(static_cast<int>(Metric::calcDisplayWidth()), 0, std::max(width(), 0));
    // y walks down the column; each line adds its own height plus calculatorLineGap.
    int y = 0;
    const int mainHeight = calculatorLineHeight(mainFont());
    mainLine_->setGeometry(0, y, columnWidth, mainHeight);
    y += mainHeight + calculatorLineGap;
    const int statusHeight = calculatorLineHeight(statusFont());
    statusLine_->setGeometry(0, y, columnWidth, statusHeight);
    y += statusHeight + calculatorLineGap;
    divider_->setGeometry(0, y, columnWidth, 1);
    y += 1 + calculatorLineGap;
    if (!hint_->isHidden()) {
        // The hint sits two points lower than the gap alone would put it.
        y += 2;
        const int hintHeight = static_cast<WrappedText*>(hint_)->heightFor(columnWidth);
        hint_->setGeometry(0, y, columnWidth, hintHeight);
        y += hintHeight + calculatorLineGap;
    }
    // History rows follow from y, all the same height, with historyGap between them.
    const int rowHeight = HistoryRow::rowHeight();
    for (QAbstractButton* row : historyRows_) {
        row->setGeometry(0, y, columnWidth, rowHeight);
        y += rowHeight + historyGap;
    }

    // The memory keys sit at the bottom of the column, at its trailing edge.
    const int spacing = static_cast<int>(std::lround(Appearance::shared().padding(5)));
    // Laid out right to left from the column's trailing edge: the last memory key ends at
    // columnWidth, and each key takes its size hint, spacing apart and aligned to the pane's
    // bottom.
    int x = columnWidth;
    for (auto it = memoryKeys_.rbegin(); it != memoryKeys_.rend(); ++it) {
        const QSize size = (*it)->sizeHint();
        x -= size.width();
        (*it)->setGeometry(x, height() - size.height(), size.width(), size.height());
        x -= spacing;
    }

    // The keypad gets what lies right of the column and its gap; its width never goes below zero.
    const double left = columnWidth + calculatorColumnGap;
    const KeypadFrames frames =
        keypadFrames(QRectF(left, 0, std::max(width() - left, 0.0), height()));
    const auto place = [](QWidget* key, const QRectF& frame) { key->setGeometry(frame.toRect()); };
    // The first twenty keys get the grid frames, and both bounds keep the loop inside the shorter
    // list.
    for (qsizetype i = 0; i < frames.keys.size() && i < keys_.size(); ++i) {
        place(keys_[i], frames.keys[i]);
    }
    // Backspace and "=" are placed only when keys_ holds exactly the twenty row keys plus the two
    // side keys, at indices 20 and 21.
    if (keys_.size() == 22) {
        place(keys_[20], frames.backspace);
        place(keys_[21], frames.equals);
    }
}

QString CalculatorPane::mainText() const {
    return static_cast<const MainLine*>(mainLine_)->text();
}

// The text after fitting, which may be shrunk or cut at its start when the line is too narrow.
QString CalculatorPane::drawnMainText() const {
    return static_cast<const MainLine*>(mainLine_)->fitted().text;
}

QFont CalculatorPane::drawnMainFont() const {
    return static_cast<const MainLine*>(mainLine_)->fitted().font;
}

QString CalculatorPane::statusText() const {
    return static_cast<const FittedLine*>(statusLine_)->text();
}

QColor CalculatorPane::statusColor() const {
    return static_cast<const FittedLine*>(statusLine_)->color();
}

bool CalculatorPane::showsHint() const {
    return !hint_->isHidden();
}

int CalculatorPane::historyRowCount() const {
    return static_cast<int>(historyRows_.size());
}

// QList::value gives nullptr for an index out of range.
QAbstractButton* CalculatorPane::historyRow(int index) const {
    return historyRows_.value(index);
}

QWidget* CalculatorPane::mainLine() const {
    return mainLine_;
}

QWidget* CalculatorPane::statusLine() const {
    return statusLine_;
}

// A linear search by title that returns the first match in keys_ order, or nullptr when none
// matches.
CalcButton* CalculatorPane::keyTitled(const QString& title) const {
    for (CalcButton* key : keys_) {
        if (key->key().title == title) {
            return key;
        }
    }
    return nullptr;
}

} // namespace quillmere
