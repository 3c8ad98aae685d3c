#include "NotchCore/Tools/CalculatorAction.h"

#include "NotchCore/Tools/CalculatorModel.h"

namespace quillmere {

std::optional<CalculatorAction> CalculatorAction::stroke(const QString& character) {
    // Every key the calculator knows is a single UTF-16 unit; anything longer is not one.
    if (character.size() != 1) {
        return std::nullopt;
    }
    const char16_t c = character.at(0).unicode();
    using K = Kind;
    if (c >= u'0' && c <= u'9') {
        return digit(QChar(c));
    }
    switch (c) {
    case u',':
    case u'.':
        return of(K::separator);
    case u'+':
        return operation(u'+');
    case u'-':
    case 0x2212: // minus sign
    case 0x2013: // en dash
        return operation(QChar(0x2212));
    case u'*':
    case u'x':
    case 0x0445: // Cyrillic small ha, on the key of the Latin x
    case 0x00D7:
        return operation(QChar(0x00D7));
    case u'/':
    case u':':
    case 0x00F7:
        return operation(QChar(0x00F7));
    case u'(':
        return of(K::openBracket);
    case u')':
        return of(K::closeBracket);
    case u'%':
        return of(K::percent);
    case u'=':
    case u'\r':
    case u'\n':
        return of(K::equals);
    case 0x0008:
    case 0x007F:
        return of(K::backspace);
    case 0x001B:
    case u'c':
    case u'C':
    case 0x0441: // Cyrillic es, on the key of the Latin c
    case 0x0421:
        return of(K::clear);
    case u'n':
    case u'N':
    case 0x0442: // Cyrillic te, on the key of the Latin n
    case 0x0422:
    case 0x00B1:
        return of(K::negate);
    default:
        return std::nullopt;
    }
}

void CalculatorAction::apply(CalculatorModel& model) const {
    switch (kind_) {
    case Kind::digit:
        model.digit(payload_);
        break;
    case Kind::operation:
        model.operation(payload_);
        break;
    case Kind::separator:
        model.separator();
        break;
    case Kind::openBracket:
        model.openBracket();
        break;
    case Kind::closeBracket:
        model.closeBracket();
        break;
    case Kind::percent:
        model.percent();
        break;
    case Kind::negate:
        model.negate();
        break;
    case Kind::clear:
        model.clear();
        break;
    case Kind::backspace:
        model.backspace();
        break;
    case Kind::equals:
        model.equals();
        break;
    }
}

} // namespace quillmere
