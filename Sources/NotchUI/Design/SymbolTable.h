#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// Maps the symbol names the views use ("play.fill", "battery.50percent"...) to the icons
// embedded under :/Icons/. A symbol is one icon or a few icons drawn over each other: a badge
// on a bell, a battery outline with part of its full bar. Icons are drawn on a 16 × 16 grid.
class SymbolTable {
public:
    struct Layer {
        QString icon;               // file name under :/Icons/, without ".svg"
        QRectF frame{0, 0, 16, 16}; // where the icon's 16 × 16 grid goes
        std::optional<QRectF> clip; // only this part of the grid is drawn
        double knockout = 0;        // clears a ring this wide around the frame first (badges)
    };

    // The layers of `name`; nullopt for a name the table lacks.
    static std::optional<QList<Layer>> layers(const QString& name);
    // What is drawn for a name the table lacks.
    static QList<Layer> fallback();
    static bool contains(const QString& name);
    // Every symbol name, sorted.
    static QStringList names();
    // The resource path of an icon file.
    static QString iconPath(const QString& icon);
};

} // namespace quillmere
