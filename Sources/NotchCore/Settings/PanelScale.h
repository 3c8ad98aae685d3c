#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The size of the open panel.
enum class PanelScale { compact, regular, large };

template <> struct OptionTraits<PanelScale> {
    static constexpr std::array cases{PanelScale::compact, PanelScale::regular, PanelScale::large};
};

QString rawValue(PanelScale scale);
inline QString id(PanelScale scale) {
    return rawValue(scale);
}
QString title(PanelScale scale);
// Width of the open panel, in points.
double width(PanelScale scale);
double heightFactor(PanelScale scale);
double textFactor(PanelScale scale);

} // namespace quillmere
