#pragma once

#include <QString>

namespace quillmere {

// The ICU name of the locale that `Format`'s date texts use now (as configured, else the
// default), for views that measure those texts themselves.
QString formatLocaleName();

} // namespace quillmere
