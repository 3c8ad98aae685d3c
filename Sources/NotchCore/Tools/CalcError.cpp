/*
 * Maps each CalcError to the text the calculator shows, passing L10n::text a lookup key and a
 * built-in text; empty gives none.
 */
#include "NotchCore/Tools/CalcError.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

std::optional<QString> message(CalcError error) {
    switch (error) {
    case CalcError::empty:
        return std::nullopt;
    case CalcError::syntax:
        return L10n::text(QStringLiteral("calc.error.syntax"), QStringLiteral("Не считается"));
    case CalcError::divisionByZero:
        return L10n::text(QStringLiteral("calc.error.zero"), QStringLiteral("Деление на ноль"));
    case CalcError::notFinite:
        return L10n::text(QStringLiteral("calc.error.range"),
                          QStringLiteral("Слишком большое число"));
    }
    // Reached only for a value that is none of the enumerators.
    return std::nullopt;
}

} // namespace quillmere
