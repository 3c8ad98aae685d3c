/*
 * GoogleTest looks for these PrintTo overloads in the values' own namespace and uses them to print
 * panel modes, pages, activity kinds and activities in failure messages. Modes are spelled out
 * through a switch, while pages and kinds print their rawValue text.
 */
#pragma once

// Readable failures for the panel's values.
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/State/NotchMode.h"
#include "NotchCore/State/NotchPage.h"

#include <ostream>

namespace quillmere {

inline void PrintTo(NotchMode mode, std::ostream* out) {
    switch (mode) {
    case NotchMode::closed:
        *out << "closed";
        return;
    case NotchMode::activity:
        *out << "activity";
        return;
    case NotchMode::expanded:
        *out << "expanded";
        return;
    }
}

inline void PrintTo(NotchPage page, std::ostream* out) {
    *out << rawValue(page).toStdString();
}

inline void PrintTo(NotchActivity::Kind kind, std::ostream* out) {
    *out << rawValue(kind).toStdString();
}

// An activity prints as its kind, then its priority and its duration in seconds, for example "kind
// (priority 2, 5 s)".
inline void PrintTo(const NotchActivity& activity, std::ostream* out) {
    *out << rawValue(activity.kind()).toStdString() << " (priority " << activity.priority() << ", "
         << activity.duration() << " s)";
}

} // namespace quillmere
