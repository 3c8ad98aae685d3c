#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quillmere {

// Which rows of a list that places its rows by their tops lie in a band of it: the first and
// one past the last. `tops` holds every row's top, ascending, and then the list's end; the band
// runs from `top` to `bottom`.
struct RowsInView {
    qsizetype first = 0;
    qsizetype end = 0;

    static RowsInView inBand(const std::vector<int>& tops, int top, int bottom) {
        const auto begin = tops.begin();
        const auto count = static_cast<std::ptrdiff_t>(tops.size()) - 1;
        const auto first =
            std::max<std::ptrdiff_t>(0, std::upper_bound(begin, tops.end(), top) - begin - 1);
        const auto end =
            std::lower_bound(begin, begin + std::max<std::ptrdiff_t>(0, count), bottom) - begin;
        return {static_cast<qsizetype>(first), static_cast<qsizetype>(std::max(first, end))};
    }
};

} // namespace quillmere
