/*
 * Wraps ICU's character break iterator over a QStringView to find grapheme boundaries. Each object
 * receives its own clone of an iterator opened once per thread, and owns it through `Close`. When
 * ICU gives no iterator, or `setText` fails, the class falls back to stepping code point by code
 * point using `position_` and `pairAt`. On the ICU path the position lives inside the iterator
 * instead.
 */
#include "NotchCore/Support/GraphemeBreaks.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillmere {

namespace {

// Opening an iterator looks its rules up each time; a copy of one opened once per thread costs
// a fraction of that.
UBreakIterator* openIterator() {
    struct Prototype {
        UBreakIterator* iterator = nullptr;
        ~Prototype() { ubrk_close(iterator); }
    };
    // Closed when its thread ends; a failed open leaves it null, so the next call tries again.
    thread_local Prototype prototype;
    UErrorCode status = U_ZERO_ERROR;
    if (!prototype.iterator) {
        // An empty locale name selects ICU's root rules.
        prototype.iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            prototype.iterator = nullptr;
            return nullptr;
        }
    }
    // Each object gets its own copy, because an iterator carries the text and position of one
    // reader.
    UBreakIterator* copy = ubrk_clone(prototype.iterator, &status);
    return U_SUCCESS(status) ? copy : nullptr;
}

qsizetype fromIcu(int32_t position) {
    // Maps ICU's end marker to -1, the convention the class's callers use.
    return position == UBRK_DONE ? -1 : qsizetype(position);
}

} // namespace

void GraphemeBreaks::Close::operator()(UBreakIterator* iterator) const {
    ubrk_close(iterator);
}

// ICU offsets are int32_t, so the length is clamped, and `text_` is cut to the same length so the
// fallback reads the same units.
GraphemeBreaks::GraphemeBreaks(QStringView text)
    : size_(std::min<qsizetype>(text.size(), std::numeric_limits<int32_t>::max())) {
    UBreakIterator* iterator = openIterator();
    UErrorCode status = U_ZERO_ERROR;
    if (iterator) {
        ubrk_setText(iterator, reinterpret_cast<const UChar*>(text.utf16()), int32_t(size_),
                     &status);
    }
    // Any failure leads to the code-point fallback.
    if (iterator && U_FAILURE(status)) {
        ubrk_close(iterator);
        iterator = nullptr;
    }
    iterator_.reset(iterator);
    text_ = text.first(size_);
}

GraphemeBreaks::~GraphemeBreaks() = default;

qsizetype GraphemeBreaks::toNext() {
    if (iterator_) {
        return fromIcu(ubrk_next(iterator_.get()));
    }
    if (position_ >= size_) {
        return -1;
    }
    // A surrogate pair is stepped over as one character.
    position_ += pairAt(position_) ? 2 : 1;
    return position_;
}

qsizetype GraphemeBreaks::toPrevious() {
    if (iterator_) {
        return fromIcu(ubrk_previous(iterator_.get()));
    }
    if (position_ <= 0) {
        return -1;
    }
    // Steps back two units when the two before the position form a pair.
    position_ -= position_ >= 2 && pairAt(position_ - 2) ? 2 : 1;
    return position_;
}

void GraphemeBreaks::toEnd() {
    if (iterator_) {
        ubrk_last(iterator_.get());
    }
    position_ = size_;
}

bool GraphemeBreaks::isBoundary(qsizetype at) {
    if (at < 0 || at > size_) {
        return false;
    }
    if (iterator_) {
        // ICU moves the iterator to `at`, or to the following boundary when `at` is not one.
        // `atOrBefore` and `atOrAfter` rely on that.
        return ubrk_isBoundary(iterator_.get(), int32_t(at)) != 0;
    }
    position_ = at;
    // Only the point between a pair's two halves is not a boundary.
    return at == 0 || !pairAt(at - 1);
}

qsizetype GraphemeBreaks::atOrBefore(qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, size_);
    if (iterator_) {
        // Off a boundary the iterator stands on the following one, whose previous is at or
        // before `at` (ICU's own preceding() of a place inside a surrogate pair skips the
        // boundary before the pair).
        return isBoundary(at) ? at : fromIcu(ubrk_previous(iterator_.get()));
    }
    // Inside a pair, the result moves back to the pair's start.
    position_ = at > 0 && pairAt(at - 1) ? at - 1 : at;
    return position_;
}

qsizetype GraphemeBreaks::atOrAfter(qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, size_);
    if (iterator_) {
        // After a failed `isBoundary`, the iterator already stands on the following boundary.
        return isBoundary(at) ? at : fromIcu(ubrk_current(iterator_.get()));
    }
    position_ = at > 0 && pairAt(at - 1) ? at + 1 : at;
    return position_;
}

bool GraphemeBreaks::pairAt(qsizetype at) const {
    // Bounds-checked, so a high surrogate at the end counts as a character alone.
    return at + 1 < size_ && text_[at].isHighSurrogate() && text_[at + 1].isLowSurrogate();
}

} // namespace quillmere
