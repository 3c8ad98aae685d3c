#include "NotchCore/Tools/CalculatorInput.h"

#include "NotchCore/Tools/Calculator.h"

namespace quillmere {

namespace {

bool isNumberCharacter(QChar c) {
    return Calculator::isNumeric(c) || CalculatorInput::isSeparator(c);
}

// Start of the trailing run of numeric characters and separators (the end when there is none).
qsizetype runStart(const QString& text, qsizetype end) {
    qsizetype start = end;
    while (start > 0 && isNumberCharacter(text.at(start - 1))) {
        --start;
    }
    return start;
}

// Whether the "−" at `index` is the sign of what follows rather than a subtraction: it starts
// the line or follows an operator or an opening bracket.
bool isSign(const QString& text, qsizetype index) {
    if (index == 0) {
        return true;
    }
    const QChar prior = text.at(index - 1);
    return prior == u'+' || prior == QChar(Calculator::minusSign) || prior == QChar(0x00D7) ||
           prior == QChar(0x00F7) || prior == u'(';
}

} // namespace

bool CalculatorInput::canAppendSeparator(const QString& text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (isSeparator(c)) {
            return false;
        }
        if (!Calculator::isNumeric(c)) {
            return true;
        }
    }
    return true;
}

QString CalculatorInput::appendingSeparator(const QString& text, QChar separator) {
    if (!canAppendSeparator(text)) {
        return text;
    }
    QString out = text;
    if (out.isEmpty() || !Calculator::isNumeric(out.back())) {
        out.append(u'0');
    }
    out.append(separator);
    return out;
}

QString CalculatorInput::negated(const QString& text) {
    const QChar minus(Calculator::minusSign);
    if (text.isEmpty()) {
        return QString(minus);
    }
    const qsizetype start = runStart(text, text.size());
    QString out = text;
    if (start == 0) {
        out.insert(0, minus);
        return out;
    }
    const qsizetype before = start - 1;
    if (text.at(before) != minus) {
        out.insert(start, minus);
        return out;
    }
    if (isSign(text, before)) {
        out.remove(before, 1);
        return out;
    }
    // That minus subtracts: give the number a sign of its own.
    out.insert(start, minus);
    return out;
}

QString CalculatorInput::machineText(const QString& text) {
    QString out = text;
    out.remove(QChar(0x2009));
    out.replace(QChar(Calculator::minusSign), u'-');
    out.replace(u',', u'.');
    return out;
}

QString CalculatorInput::insertingValue(const QString& text, const QString& value) {
    const QChar minus(Calculator::minusSign);
    // The number at the end: digits and separators, with an exponent when there is one, also
    // an unfinished one such as "2e+".
    qsizetype start = runStart(text, text.size());
    qsizetype marker = start;
    if (marker > 0 && (text.at(marker - 1) == u'+' || text.at(marker - 1) == minus)) {
        --marker;
    }
    if (marker > 0 && (text.at(marker - 1) == u'e' || text.at(marker - 1) == u'E')) {
        const qsizetype mantissa = runStart(text, marker - 1);
        if (mantissa < marker - 1) {
            start = mantissa;
        }
    }
    // A sign belongs to the number it stands before; a lone sign waits for what comes next.
    if (start < text.size() && start > 0 && text.at(start - 1) == minus &&
        isSign(text, start - 1)) {
        start -= 1;
    }
    QString out = text.left(start);
    if (value.startsWith(minus) && !out.isEmpty() && !out.endsWith(u'(')) {
        out += u'(' + value + u')';
    } else {
        out += value;
    }
    return out;
}

} // namespace quillmere
