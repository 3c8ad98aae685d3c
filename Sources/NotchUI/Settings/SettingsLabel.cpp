/*
 * A plain-text label that wraps its words. Its font and text colour are recomputed by restyle from
 * a nominal size, a weight and an ink function; restyle runs when the label is built, on each
 * appearance change, and whenever the size or ink is set. The header, title and summary factories
 * fix those three values, and bounded trims text to a count of graphemes, ending with an ellipsis.
 */
#include "NotchUI/Settings/SettingsLabel.h"

#include "NotchCore/Support/Graphemes.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QPalette>

namespace quillmere {

namespace {

// The return after the switch covers values outside the listed enumerators, which fall back to
// primary ink.
std::function<QColor()> inkSource(SettingsLabel::Ink ink) {
    switch (ink) {
    case SettingsLabel::Ink::primary:
        return &SettingsLook::primaryText;
    case SettingsLabel::Ink::secondary:
        return &SettingsLook::secondaryText;
    case SettingsLabel::Ink::tertiary:
        return &SettingsLook::tertiaryText;
    }
    return &SettingsLook::primaryText;
}

} // namespace

SettingsLabel::SettingsLabel(const QString& text, double nominalSize, QFont::Weight weight, Ink ink,
                             QWidget* parent)
    : QLabel(parent), nominalSize_(nominalSize), weight_(weight), ink_(inkSource(ink)) {
    // Plain text with no interaction and no external links, so text from other programs is never
    // read as markup and never becomes a clickable link.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setText(text);
    restyle();
    followAppearance(this, [this] { restyle(); });
}

SettingsLabel* SettingsLabel::header(const QString& text, QWidget* parent) {
    return new SettingsLabel(text, 16, QFont::DemiBold, Ink::primary, parent);
}

SettingsLabel* SettingsLabel::title(const QString& text, QWidget* parent) {
    return new SettingsLabel(text, 13, QFont::Normal, Ink::primary, parent);
}

SettingsLabel* SettingsLabel::summary(const QString& text, QWidget* parent) {
    return new SettingsLabel(text, 11, QFont::Normal, Ink::secondary, parent);
}

void SettingsLabel::setInk(Ink ink) {
    setInk(inkSource(ink));
}

void SettingsLabel::setInk(std::function<QColor()> ink) {
    // An empty function falls back to primary ink, so restyle always has a colour source to call.
    ink_ = ink ? std::move(ink) : inkSource(Ink::primary);
    restyle();
}

void SettingsLabel::setNominalSize(double size, QFont::Weight weight) {
    nominalSize_ = size;
    weight_ = weight;
    restyle();
}

void SettingsLabel::setBoundedText(const QString& text, qsizetype limit) {
    setText(bounded(text, limit));
}

QString SettingsLabel::bounded(const QString& text, qsizetype limit) {
    // A limit of zero or less yields an empty string.
    if (limit < 1) {
        return {};
    }
    // Counting stops just past the limit, so a huge text costs no more than a short one.
    if (Graphemes::count(text, limit + 1) <= limit) {
        return text;
    }
    // The ellipsis takes the last slot. With a limit of 80, a 100-grapheme text becomes 79
    // graphemes plus the ellipsis, 80 in all.
    return Graphemes::prefix(text, limit - 1) + QChar(0x2026);
}

void SettingsLabel::restyle() {
    const QFont font = SettingsLook::font(nominalSize_, weight_);
    // The font is set only when it differs, so restyling with the same look sends no needless font
    // change.
    if (this->font() != font) {
        setFont(font);
    }
    QPalette palette = this->palette();
    const QColor color = ink_();
    // The active and inactive states share the colour. The disabled state uses half its alpha, so
    // a fully opaque ink becomes 0.5.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
    }
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.5);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, faded);
    setPalette(palette);
}

} // namespace quillmere
