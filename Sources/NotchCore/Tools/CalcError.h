#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Why an expression has no value.
enum class CalcError {
    empty,          // nothing to evaluate; not shown to the user
    syntax,         // not an expression, a number that does not convert, or leftover tokens
    divisionByZero, // a divisor evaluated to exactly zero
    notFinite,      // the result is infinite or not a number
};

// The text the calculator shows for an error; none for `empty`.
std::optional<QString> message(CalcError error);

} // namespace quillmere
