/*
 * Shows a status line as a private Symbol widget beside a title-sized label, both top-aligned in
 * one row. The symbol name and the tone callback live on the row, and Symbol reads them from the
 * row at every paint. So setStatus only stores them, sets the text and asks the symbol to repaint.
 * The NotificationStatus::Tone overloads wrap a tone into a callback through toneOf, and an empty
 * callback falls back to the secondary text colour.
 */
#include "NotchUI/Settings/SettingsStatusRow.h"

#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace quillmere {

// The symbol column: 18 wide and one text line high, so the symbol sits level with the first
// line however many lines the text wraps onto.
class SettingsStatusRow::Symbol : public QWidget {
public:
    explicit Symbol(SettingsStatusRow* row) : QWidget(row), row_(row) {
        // The symbol ignores the mouse, so clicks go to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        refreshOnAppearanceChange(this);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(SettingsLook::titleFont());
        // The height is the title font's line spacing rounded up; for example, 15.6 becomes 16,
        // making the column one text line tall.
        return {18, static_cast<int>(std::ceil(metrics.lineSpacing()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The symbol is drawn at the title font's pixel size, to match the text beside it.
        const double size = SettingsLook::titleFont().pixelSize();
        SymbolIcon::paint(painter, QRectF(rect()), row_->symbol(), size, row_->toneColor());
    }

private:
    SettingsStatusRow* row_;
};

SettingsStatusRow::SettingsStatusRow(const QString& symbol, ToneSource tone, const QString& text,
                                     QWidget* parent)
    : QWidget(parent), symbol_(symbol), tone_(std::move(tone)), icon_(new Symbol(this)),
      label_(SettingsLabel::title(text)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    // Both widgets are top-aligned, so the symbol stays beside the first line when the label
    // wraps.
    layout->addWidget(icon_, 0, Qt::AlignTop);
    layout->addWidget(label_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

SettingsStatusRow::SettingsStatusRow(const QString& symbol, NotificationStatus::Tone tone,
                                     const QString& text, QWidget* parent)
    : SettingsStatusRow(symbol, toneOf(tone), text, parent) {}

void SettingsStatusRow::setStatus(const QString& symbol, ToneSource tone, const QString& text) {
    symbol_ = symbol;
    tone_ = std::move(tone);
    label_->setText(text);
    // The label repaints itself, but the symbol must be told, since it reads its symbol and colour
    // only when it paints.
    icon_->update();
}

void SettingsStatusRow::setStatus(const QString& symbol, NotificationStatus::Tone tone,
                                  const QString& text) {
    setStatus(symbol, toneOf(tone), text);
}

QColor SettingsStatusRow::toneColor() const {
    return tone_ ? tone_() : SettingsLook::secondaryText();
}

QString SettingsStatusRow::text() const {
    return label_->text();
}

SettingsStatusRow::ToneSource SettingsStatusRow::toneOf(NotificationStatus::Tone tone) {
    // The tone is captured by value and looked up in the palette at each call, so the colour
    // follows the theme.
    return [tone] { return Palette::tone(tone); };
}

} // namespace quillmere
