/*
 * Each colour is passed straight through from the palette, and each font is the interface font at
 * the size the shared appearance makes of a nominal one. Nothing is cached, so every call reflects
 * the current theme and panel scale.
 */
#include "NotchUI/Settings/SettingsLook.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"

namespace quillmere {

QColor SettingsLook::primaryText() {
    return Palette::textPrimary();
}

QColor SettingsLook::secondaryText() {
    return Palette::textSecondary();
}

QColor SettingsLook::tertiaryText() {
    return Palette::textTertiary();
}

QColor SettingsLook::cardFill() {
    return Palette::surface();
}

QColor SettingsLook::hairline() {
    return Palette::stroke();
}

QColor SettingsLook::selectionFill() {
    return Palette::surfaceStrong();
}

QFont SettingsLook::font(double nominal, QFont::Weight weight) {
    // Appearance::fontSize turns the nominal size into the scaled one before the font is made.
    return Fonts::font(Appearance::shared().fontSize(nominal), weight);
}

QFont SettingsLook::headerFont() {
    return font(16, QFont::DemiBold);
}

QFont SettingsLook::titleFont() {
    return font(13);
}

QFont SettingsLook::summaryFont() {
    return font(11);
}

} // namespace quillmere
