/*
 * Builds the centred column of the hint: a symbol, a wrapped sentence and a text-only button. The
 * button forwards its click to the stored callback. `restyle` sets margins, the symbol image,
 * colours and fonts from the current appearance. It runs once in the constructor and again on
 * every appearance signal listed there, so the look follows theme, tint, scale and density
 * changes.
 */
#include "NotchUI/Components/EmptyPagesHint.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere {

namespace {

// A button that is only its text: no bezel, no highlight of its own.
class PlainButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    // The text's advance rounded up plus 2 points, e.g. an advance of 87.3 asks for a width of 90.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2,
                static_cast<int>(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // `restyle` sets the ButtonText role to the accent colour.
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

double EmptyPagesHint::symbolSize() {
    return Appearance::shared().fontSize(22);
}

EmptyPagesHint::EmptyPagesHint(std::function<void()> onOpenSettings, QWidget* parent)
    : QWidget(parent), onOpenSettings_(std::move(onOpenSettings)), symbol_(new QLabel),
      text_(new QLabel), button_(new PlainButton) {
    text_->setText(L10n::text(QStringLiteral("empty.modules"),
                              QStringLiteral("Все модули выключены — вырезу нечего показать.")));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    symbol_->setAlignment(Qt::AlignCenter);
    button_->setText(
        L10n::text(QStringLiteral("common.openSettings"), QStringLiteral("Открыть настройки")));
    button_->setCursor(Qt::PointingHandCursor);
    // The button never takes keyboard focus, so a click leaves focus where it was.
    button_->setFocusPolicy(Qt::NoFocus);
    // The lambda reads `onOpenSettings_` when clicked, so a later `setOnOpenSettings` takes
    // effect.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (onOpenSettings_) {
            onOpenSettings_();
        }
    });

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // Equal stretches above and below centre the three items vertically.
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addWidget(text_);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    restyle();
    Appearance& appearance = Appearance::shared();
    for (const auto signal :
         {&Appearance::themeChanged, &Appearance::systemIsDarkChanged, &Appearance::tintChanged,
          &Appearance::scaleChanged, &Appearance::densityChanged}) {
        connect(&appearance, signal, this, &EmptyPagesHint::restyle);
    }
}

void EmptyPagesHint::restyle() {
    const double pad = Metric::hPad();
    // Only the sides get margins, truncated to whole points.
    layout()->setContentsMargins(static_cast<int>(pad), 0, static_cast<int>(pad), 0);

    // The symbol is rendered at no less than twice the pixel density, e.g. a ratio of 1 still
    // renders at 2.
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 2);
    QPixmap glyph = QPixmap::fromImage(SymbolIcon::image(QStringLiteral("switch.2"), symbolSize(),
                                                         Palette::textSecondary(), ratio));
    symbol_->setPixmap(glyph);

    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, Palette::textSecondary());
    text_->setPalette(textPalette);
    text_->setFont(Typo::scaled(13, QFont::Normal));

    QPalette buttonPalette = button_->palette();
    buttonPalette.setColor(QPalette::ButtonText, Palette::accent());
    button_->setPalette(buttonPalette);
    button_->setFont(Typo::scaled(11, QFont::DemiBold));
    // The new font changes the button's size hint, so its layout must ask again.
    button_->updateGeometry();
}

} // namespace quillmere
