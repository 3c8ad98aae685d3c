#include "NotchCore/Geometry/TopStrut.h"

#include <algorithm>
#include <limits>

namespace quillmere {

namespace {

// Values past the X coordinate range are nonsense from another program: taken as nothing.
constexpr uint32_t largestCoordinate = std::numeric_limits<int16_t>::max();

} // namespace

std::optional<TopStrut>
TopStrut::fromProperties(const std::optional<std::vector<uint32_t>>& partial,
                         const std::optional<std::vector<uint32_t>>& plain) {
    // left, right, top, bottom, then the start and end of each band: top ones at 8 and 9.
    if (partial && partial->size() >= 12) {
        const uint32_t top = (*partial)[2];
        const uint32_t start = (*partial)[8];
        const uint32_t end = (*partial)[9];
        if (top == 0 || top > largestCoordinate || start > end || end > largestCoordinate) {
            return std::nullopt;
        }
        return TopStrut{int(top), int(start), int(end)};
    }
    if (plain && plain->size() >= 4) {
        const uint32_t top = (*plain)[2];
        if (top == 0 || top > largestCoordinate) {
            return std::nullopt;
        }
        return TopStrut{int(top), 0, int(largestCoordinate)};
    }
    return std::nullopt;
}

int TopStrut::topInset(const QRect& monitor, const QList<TopStrut>& struts) {
    int inset = 0;
    for (const TopStrut& strut : struts) {
        if (strut.endX < monitor.left() || strut.startX > monitor.right()) {
            continue;
        }
        inset = std::max(inset, strut.height - monitor.top());
    }
    return std::clamp(inset, 0, std::max(0, monitor.height()));
}

} // namespace quillmere
