#include "NotchUI/Design/WindowChrome.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/Palette.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace quillmere {

namespace {

QPalette themePalette() {
    const bool dark = Palette::colorScheme() == Palette::ColorScheme::dark;
    // The panel's colour without the glass theme's transparency.
    QColor panel = Palette::panel();
    panel.setAlphaF(1);
    const QColor text = Palette::textPrimary();
    // Opaque fields and buttons a step off the panel colour, so controls stand out on it.
    const QColor field = dark ? QColor::fromRgbF(0.11, 0.11, 0.12) : QColor::fromRgbF(1, 1, 1);
    const QColor button =
        dark ? QColor::fromRgbF(0.17, 0.17, 0.18) : QColor::fromRgbF(0.91, 0.91, 0.92);
    const QColor muted = Palette::textTertiary();

    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? muted : text;
        palette.setColor(group, QPalette::Window, panel);
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Base, field);
        palette.setColor(group, QPalette::AlternateBase, button);
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, Palette::onAccentText());
        palette.setColor(group, QPalette::PlaceholderText, muted);
        palette.setColor(group, QPalette::ToolTipBase, field);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Highlight, Palette::accent());
        palette.setColor(group, QPalette::HighlightedText, Palette::onAccentText());
        palette.setColor(group, QPalette::Link, Palette::accent());
        palette.setColor(group, QPalette::Light, button.lighter(130));
        palette.setColor(group, QPalette::Midlight, button.lighter(115));
        palette.setColor(group, QPalette::Mid, button.darker(130));
        palette.setColor(group, QPalette::Dark, button.darker(160));
        palette.setColor(group, QPalette::Shadow, QColor::fromRgbF(0, 0, 0, 0.6));
    }
    return palette;
}

} // namespace

void WindowChrome::apply(QWidget* window) {
    if (!window) {
        return;
    }
    // A see-through window shows what lies behind it only under a compositor; without one it
    // keeps whatever was drawn before. Turning the translucent attribute off leaves the
    // no-background one it set, so both are cleared.
    window->setAttribute(Qt::WA_TranslucentBackground, false);
    window->setAttribute(Qt::WA_NoSystemBackground, false);
    window->setAutoFillBackground(true);
    window->setPalette(themePalette());
}

void WindowChrome::follow(QWidget* window) {
    apply(window);
    QPointer<QWidget> weak(window);
    Appearance::shared().observe([weak] {
        if (weak) {
            apply(weak.data());
        }
    });
}

} // namespace quillmere
