#pragma once

#include <QIcon>
#include <QPalette>
#include <QProxyStyle>

class QApplication;

namespace quillmere {

// The look of Qt's own widgets across the application (menus, dialogs, combo lists, scroll
// bars): Fusion drawn with the palette of the application's windows, dark or light by the
// panel's appearance, with flat push buttons and thin scroll bars. The colours and the menus' font
// come from the design tokens only.
class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    // The palette of the application's windows under the current appearance.
    static QPalette palette();
    // The program's own icon.
    static QIcon applicationIcon();
    // Installs the style and the palette on `app` and gives the palette again whenever the
    // appearance changes, for the rest of the run. The program's icon is not set here: drawing
    // it from its SVG costs the start a few milliseconds, so it comes after the first frame.
    static void install(QApplication& app);
    // Gives the application the current palette and the menus the body text's font, where they
    // do not have them yet and this style is the application's.
    static void refresh();

    // The width of a vertical scroll bar.
    static constexpr int scrollBarExtent = 8;
    // The fill a push button is drawn with: its palette's button colour as it is, so that the
    // text colour chosen for that colour reads on it; pressed, a step further from the text.
    static QColor buttonFill(const QPalette& palette, QStyle::State state);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
};

} // namespace quillmere
