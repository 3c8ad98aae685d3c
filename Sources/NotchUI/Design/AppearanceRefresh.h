#pragma once

class QWidget;

namespace quillmere {

// Views read the tokens while they paint. This repaints (and re-lays out) a view whenever a
// setting behind the tokens changes: theme, desktop darkness, tint, scale, density, corners,
// motion speed or closed style. The connection ends with the view.
void refreshOnAppearanceChange(QWidget* view);

} // namespace quillmere
