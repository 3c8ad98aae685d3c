#pragma once

#include <QColor>
#include <QFont>

namespace quillmere {

// The look of the settings and welcome windows: six shades of white (dark theme) or black (light
// theme) and three text sizes scaled with the panel scale. Every value is read from the shared
// appearance at the moment it is asked for, so a view that reads them while it paints or restyles
// follows a theme change at once.
class SettingsLook {
public:
    // Headers and row titles; white 1.0 or black 1.0.
    static QColor primaryText();
    // Summaries and notes; white 0.56 or black 0.62.
    static QColor secondaryText();
    // Faint texts and symbols; white 0.32 or black 0.4.
    static QColor tertiaryText();
    // A card's background; white 0.07 or black 0.06.
    static QColor cardFill();
    // A card's border and the dividers; white 0.1 or black 0.14.
    static QColor hairline();
    // The selected sidebar row; white 0.13 or black 0.11.
    static QColor selectionFill();

    // The interface font at `Appearance::fontSize(nominal)`.
    static QFont font(double nominal, QFont::Weight weight = QFont::Normal);
    // 16 semibold: section headers.
    static QFont headerFont();
    // 13 regular: row titles and status texts.
    static QFont titleFont();
    // 11 regular: summaries and notes.
    static QFont summaryFont();

    // Card geometry, in points.
    static constexpr double cardPadding = 14;
    static constexpr double cardSpacing = 12;
    static constexpr double cardRadius = 12;
    static constexpr double cardBorder = 0.6;
    // Between the header, cards and notes of a section.
    static constexpr double sectionSpacing = 18;
    // The usual width of a picker at the end of a row.
    static constexpr double pickerWidth = 160;
};

} // namespace quillmere
