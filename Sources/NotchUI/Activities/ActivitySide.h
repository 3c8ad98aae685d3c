#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace quillmere {

// What one side of the activity bar draws: a glyph, the artwork, an application icon, a ring,
// ticks, the equalizer or a one-line text. Only the fields of its kind are meaningful.
struct ActivitySide {
    enum class Kind {
        glyph,       // `symbol` in `color`, `font`'s pixel size
        artwork,     // `artwork` bytes, 20-point tile with "music.note" as fallback
        appIcon,     // the icon of `bundleID`, 18 points
        timerRing,   // `level` = progress, `symbol`, `flag` = finished
        batteryRing, // `percent`
        volumeTicks, // `level`
        voiceTicks,  // `level`
        equalizer,   // `flag` = playing, `color`
        text,        // `text` in `font` and `color`, one line; when it does not fit, shrunk
                     // down to `minimumScale` of its size if that makes it fit, else elided
    };

    Kind kind = Kind::text;
    QString symbol;
    QColor color;
    QFont font;
    QString text;
    double level = 0;
    double minimumScale = 1;
    int percent = 0;
    bool flag = false;
    std::optional<QByteArray> artwork;
    QString bundleID;

    friend bool operator==(const ActivitySide&, const ActivitySide&) = default;
};

} // namespace quillmere
