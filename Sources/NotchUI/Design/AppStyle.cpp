#include "NotchUI/Design/AppStyle.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QWidget>

namespace quillmere {

namespace {

// The shortest a scroll bar's handle gets, so that a long page still gives something to grab.
constexpr int shortestHandle = 24;
// A push button's corner, and how far a pressed one moves from its colour.
constexpr qreal buttonRadius = 5;
constexpr double pressedShade = 0.15;

// The handle and the two page areas of a scroll bar that has no arrow buttons.
QRect scrollBarPart(const QStyleOptionSlider& bar, QStyle::SubControl part) {
    const QRect area = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? area.width() : area.height();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int handle = length;
    if (range > 0 && bar.pageStep > 0) {
        handle = int(qint64(length) * bar.pageStep / (range + bar.pageStep));
    }
    handle = qBound(qMin(length, shortestHandle), handle, length);
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - handle, bar.upsideDown);
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(area.x() + from, area.y(), size, area.height())
                          : QRect(area.x(), area.y() + from, area.width(), size);
    };
    switch (part) {
    case QStyle::SC_ScrollBarSlider:
        return span(start, handle);
    case QStyle::SC_ScrollBarSubPage:
        return span(0, start);
    case QStyle::SC_ScrollBarAddPage:
        return span(start + handle, length - start - handle);
    case QStyle::SC_ScrollBarGroove:
        return area;
    default:
        return {};
    }
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor AppStyle::buttonFill(const QPalette& palette, QStyle::State state) {
    const QColor fill = palette.color(QPalette::Button);
    if (!(state & (State_Sunken | State_On))) {
        return fill;
    }
    // Away from the text, so that pressing never costs the text its contrast.
    const bool lightText = palette.color(QPalette::ButtonText).lightnessF() > fill.lightnessF();
    return mixColors(fill, lightText ? Qt::black : Qt::white, pressedShade);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    if (element != PE_PanelButtonCommand) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion lightens and pales a button's colour into a gradient: an accent fill would come out
    // far lighter than the accent its text colour was chosen for.
    const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (frame.isEmpty()) {
        return;
    }
    const QColor fill = buttonFill(option->palette, option->state);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(frame, buttonRadius, buttonRadius);
    painter->fillPath(path, fill);
    // A hairline keeps a plain button apart from a card of nearly its colour.
    painter->setPen(QPen(mixColors(fill, option->palette.color(QPalette::ButtonText), 0.12), 1));
    painter->drawPath(path);
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
        painter->drawPath(path);
    }
    painter->restore();
}

QPalette AppStyle::palette() {
    const bool dark = Palette::colorScheme() == Palette::ColorScheme::dark;
    // The panel's colour without the glass theme's transparency.
    QColor panel = Palette::panel();
    panel.setAlphaF(1);
    const QColor text = Palette::textPrimary();
    // Opaque fields and buttons a step off the panel colour, so controls stand out on it; the dark
    // look's buttons stay deep enough for the red text of a removal.
    const QColor field = dark ? QColor::fromRgbF(0.11, 0.11, 0.12) : QColor::fromRgbF(1, 1, 1);
    const QColor button =
        dark ? QColor::fromRgbF(0.14, 0.14, 0.15) : QColor::fromRgbF(0.91, 0.91, 0.92);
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
        palette.setColor(group, QPalette::LinkVisited, Palette::accent());
        palette.setColor(group, QPalette::Light, button.lighter(130));
        palette.setColor(group, QPalette::Midlight, button.lighter(115));
        palette.setColor(group, QPalette::Mid, button.darker(130));
        palette.setColor(group, QPalette::Dark, button.darker(160));
        palette.setColor(group, QPalette::Shadow, QColor::fromRgbF(0, 0, 0, 0.6));
    }
    return palette;
}

QIcon AppStyle::applicationIcon() {
    return QIcon(QStringLiteral(":/Desktop/quillmere.svg"));
}

void AppStyle::install(QApplication& app) {
    app.setStyle(new AppStyle);
    refresh();
    // The registration lasts the run, as the application does.
    Appearance::shared().observe([] { refresh(); });
}

void AppStyle::refresh() {
    // Only while this style is the application's: someone who put another in its place keeps
    // their palette.
    if (!qobject_cast<AppStyle*>(QApplication::style())) {
        return;
    }
    const QPalette current = palette();
    if (QApplication::palette() != current ||
        QApplication::palette().resolveMask() != current.resolveMask()) {
        QApplication::setPalette(current);
    }
    // Every view of ours names its font; Qt's menus would take the desktop's default, so they are
    // given the body text's by class (menus made later take it too), at the current text size.
    const QFont menuFont = Typo::body();
    bool changed = false;
    for (const char* menuClass : {"QMenu", "QMenuBar"}) {
        if (QApplication::font(menuClass) != menuFont) {
            QApplication::setFont(menuFont, menuClass);
            changed = true;
        }
    }
    if (!changed) {
        return;
    }
    // The menus already made (the application's menu lives as long as the program) take the new
    // size at once: Qt does not always tell widgets made before of their class's new font.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("QMenu") || widget->inherits("QMenuBar")) {
            QEvent fontChange(QEvent::ApplicationFontChange);
            QCoreApplication::sendEvent(widget, &fontChange);
        }
    }
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return shortestHandle;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returned) const {
    switch (hint) {
    // A click beside the handle moves it there, as with the thin bars of the desktop.
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return true;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                               SubControl sub, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            return scrollBarPart(*bar, sub);
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // No groove and no arrows: a rounded handle over whatever lies behind the bar.
    if (bar->maximum <= bar->minimum) {
        return;
    }
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                        (bar->state & (State_MouseOver | State_Sunken));
    const QColor ink = active ? Palette::textSecondary() : Palette::textTertiary();
    const QRectF handle = QRectF(scrollBarPart(*bar, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
    if (handle.isEmpty()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(handle.width(), handle.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(handle, radius, radius);
    painter->fillPath(path, ink);
    painter->restore();
}

} // namespace quillmere
