#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// What one alert or confirmation shows: a message, an explanation under it and the buttons in
// order, the first being the default unless it is `destructive`.
struct AlertContent {
    QString message;
    QString informative;
    QStringList buttons;
    // The first button does what cannot be undone: the last one (the way out) is the default,
    // so that Return never does it by accident.
    bool destructive = false;

    friend bool operator==(const AlertContent&, const AlertContent&) = default;
};

} // namespace quillmere
