#pragma once

#include <QList>
#include <QRect>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere {

// A band another program keeps free along the top of the X screen (a panel or bar), in the
// root window's pixels: `height` down from the root's top edge, over the columns from `startX` to
// `endX`, both included.
struct TopStrut {
    int height = 0;
    int startX = 0;
    int endX = 0;

    // The top band a window reserves from its _NET_WM_STRUT_PARTIAL (twelve values) or, without
    // one, its _NET_WM_STRUT (four values, across every column). None when it reserves nothing at
    // the top or the values are malformed.
    static std::optional<TopStrut>
    fromProperties(const std::optional<std::vector<uint32_t>>& partial,
                   const std::optional<std::vector<uint32_t>>& plain);

    // How far the bands reach into the top of `monitor` (root pixels): 0 where none overlaps its
    // columns or reaches below its top edge, at most its height.
    static int topInset(const QRect& monitor, const QList<TopStrut>& struts);

    friend bool operator==(const TopStrut&, const TopStrut&) = default;
};

} // namespace quillmere
