#include "NotchCore/Tools/Calculator.h"

#include "NotchCore/Support/GraphemeBreaks.h"
#include "NotchCore/Support/L10n.h"

#include <QLocale>

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <locale.h>

namespace quillmere {

namespace {

constexpr char16_t kTimes = 0x00D7;
constexpr char16_t kDivide = 0x00F7;
constexpr char16_t kThinSpace = 0x2009;

// One user-perceived character of the expression. Only its first code point matters for what it
// is; a character of several code points never equals an operator or a digit.
struct Token {
    char32_t first = 0;
    bool single = true;

    bool is(char c) const { return single && first == char32_t(c); }
};

// The C locale, for converting numbers whatever the process's LC_NUMERIC says.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

std::vector<Token> tokenize(const QString& text) {
    // Display characters become the parser's ASCII; group separators and spaces go.
    QString normalized;
    normalized.reserve(text.size());
    bool ascii = true;
    for (QChar ch : text) {
        char16_t c = ch.unicode();
        switch (c) {
        case kTimes:
            c = u'*';
            break;
        case kDivide:
            c = u'/';
            break;
        case Calculator::minusSign:
            c = u'-';
            break;
        case u',':
            c = u'.';
            break;
        case kThinSpace:
        case u' ':
            continue;
        default:
            break;
        }
        ascii = ascii && c < 0x80;
        normalized.append(QChar(c));
    }

    std::vector<Token> tokens;
    tokens.reserve(normalized.size());
    if (ascii) {
        // In ASCII only a carriage return followed by a line feed forms one character.
        for (qsizetype i = 0; i < normalized.size(); ++i) {
            const char16_t c = normalized.at(i).unicode();
            if (c == u'\r' && i + 1 < normalized.size() && normalized.at(i + 1) == u'\n') {
                tokens.push_back({c, false});
                ++i;
            } else {
                tokens.push_back({c, true});
            }
        }
        return tokens;
    }
    GraphemeBreaks breaks(normalized);
    qsizetype start = 0;
    while (start < normalized.size()) {
        qsizetype end = breaks.toNext();
        if (end <= start) {
            end = normalized.size();
        }
        char32_t first = normalized.at(start).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(first) && start + 1 < end &&
            normalized.at(start + 1).isLowSurrogate()) {
            first = QChar::surrogateToUcs4(normalized.at(start), normalized.at(start + 1));
            width = 2;
        }
        tokens.push_back({first, end - start == width});
        start = end;
    }
    return tokens;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    struct Operand {
        double value = 0;
        bool isPercent = false; // a trailing "%" that no operator has resolved yet
    };

    bool isEmpty() const { return tokens_.empty(); }
    bool atEnd() const { return position_ >= tokens_.size(); }
    const std::optional<CalcError>& error() const { return error_; }

    // expression := term { ("+" | "-") term }
    Operand expression() {
        const Operand first = term();
        if (error_ || !(peek('+') || peek('-'))) {
            return first;
        }
        double value = resolved(first);
        while (peek('+') || peek('-')) {
            const bool adding = peek('+');
            ++position_;
            const Operand next = term();
            if (error_) {
                return {};
            }
            // A percentage after + or - is a share of what stands to its left: 50+10% is 55.
            const double amount = next.isPercent ? value * next.value / 100.0 : next.value;
            value = adding ? value + amount : value - amount;
        }
        return {value, false};
    }

private:
    // term := unary { ("*" | "/") unary }
    Operand term() {
        const Operand first = unary();
        if (error_ || !(peek('*') || peek('/'))) {
            return first;
        }
        double value = resolved(first);
        while (peek('*') || peek('/')) {
            const bool multiplying = peek('*');
            ++position_;
            const Operand next = unary();
            if (error_) {
                return {};
            }
            const double factor = resolved(next);
            if (multiplying) {
                value *= factor;
            } else {
                if (factor == 0) {
                    return fail(CalcError::divisionByZero);
                }
                value /= factor;
            }
        }
        return {value, false};
    }

    // unary := "-" unary | "+" unary | primary
    Operand unary() {
        // Every level of brackets and every sign passes through here, so this bounds the
        // recursion whatever the text.
        if (depth_ >= Calculator::maxDepth) {
            return fail(CalcError::syntax);
        }
        ++depth_;
        Operand out;
        if (peek('-')) {
            ++position_;
            out = unary();
            out.value = -out.value;
        } else if (peek('+')) {
            ++position_;
            out = unary();
        } else {
            out = primary();
        }
        --depth_;
        return out;
    }

    // primary := "(" expression ")" ["%"] | number ["%"]
    Operand primary() {
        if (atEnd()) {
            return fail(CalcError::syntax);
        }
        Operand out;
        if (peek('(')) {
            ++position_;
            out = expression();
            if (error_) {
                return {};
            }
            if (!peek(')')) {
                return fail(CalcError::syntax);
            }
            ++position_;
        } else if (peek('.') || Calculator::isNumeric(tokens_[position_].first)) {
            const std::optional<double> value = number();
            if (!value) {
                return fail(CalcError::syntax);
            }
            out = {*value, false};
        } else {
            return fail(CalcError::syntax);
        }
        if (peek('%')) {
            ++position_;
            out.isPercent = true;
        }
        return out;
    }

    // number := a run of numeric characters and "." with an optional exponent
    std::optional<double> number() {
        std::string text;
        bool convertible = true;
        bool hasPoint = false;
        while (!atEnd()) {
            const Token& t = tokens_[position_];
            if (t.is('.')) {
                if (hasPoint) {
                    return std::nullopt;
                }
                hasPoint = true;
                text.push_back('.');
            } else if (Calculator::isNumeric(t.first)) {
                appendDigit(t, text, convertible);
            } else {
                break;
            }
            ++position_;
        }
        exponent(text, convertible);
        if (!convertible) {
            return std::nullopt;
        }
        const char* first = text.data();
        const char* last = first + text.size();
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc::result_out_of_range && end == last) {
            // Beyond the range of a double: the C conversion gives infinity or zero.
            char* stop = nullptr;
            value = strtod_l(first, &stop, cLocale());
        } else if (error != std::errc() || end != last) {
            return std::nullopt; // a lone point
        }
        return value;
    }

    // exponent := ("e" | "E") ["+" | "-"] numeric characters; consumed only when complete, so
    // that "1e" leaves the "e" over.
    void exponent(std::string& text, bool& convertible) {
        if (!(peek('e') || peek('E'))) {
            return;
        }
        std::size_t look = position_ + 1;
        char sign = 0;
        if (look < tokens_.size() && (tokens_[look].is('+') || tokens_[look].is('-'))) {
            sign = char(tokens_[look].first);
            ++look;
        }
        if (look >= tokens_.size() || !Calculator::isNumeric(tokens_[look].first)) {
            return;
        }
        text.push_back('e');
        if (sign) {
            text.push_back(sign);
        }
        position_ = look;
        while (!atEnd() && Calculator::isNumeric(tokens_[position_].first)) {
            appendDigit(tokens_[position_], text, convertible);
            ++position_;
        }
    }

    // Only the ASCII digits convert; any other numeric character fails the number.
    static void appendDigit(const Token& t, std::string& text, bool& convertible) {
        if (t.single && t.first >= U'0' && t.first <= U'9') {
            text.push_back(char(t.first));
        } else {
            convertible = false;
        }
    }

    static double resolved(const Operand& operand) {
        return operand.isPercent ? operand.value / 100.0 : operand.value;
    }

    bool peek(char c) const { return !atEnd() && tokens_[position_].is(c); }

    Operand fail(CalcError error) {
        if (!error_) {
            error_ = error;
        }
        return {};
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int depth_ = 0;
    std::optional<CalcError> error_;
};

// Formats with the C conversions, independent of the process's locale; none when the buffer
// is too small.
std::optional<std::string> formatted(double value, std::chars_format format, int precision) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return std::string(buffer, result.ptr);
}

// The power of ten of the first digit of `scientific` ("-1.25e+03" gives 3); none when the text
// has no readable exponent.
std::optional<int> exponentOf(const std::string& scientific) {
    const std::size_t e = scientific.find('e');
    if (e == std::string::npos) {
        return std::nullopt;
    }
    const char* first = scientific.data() + e + 1;
    const char* last = scientific.data() + scientific.size();
    if (first != last && *first == '+') {
        ++first; // from_chars takes a minus sign only
    }
    int exponent = 0;
    const auto [end, error] = std::from_chars(first, last, exponent);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return exponent;
}

// The power of ten of the value's first digit once rounded to `significant` digits:
// 9.9999999e-7 has -6 at six digits, 9999999999.999999 has 10 at fifteen.
std::optional<int> roundedExponent(double value, int significant) {
    const auto scientific = formatted(value, std::chars_format::scientific, significant - 1);
    return scientific ? exponentOf(*scientific) : std::nullopt;
}

// The value rounded to eight decimals, halves away from zero, in fixed notation ("-12.5",
// "0.00001235"); for values under 10^10, so at most 18 digits. First to the 15 significant digits
// a double holds, so that the decimal the value stands for is rounded rather than its binary
// neighbour (1.000000005 is stored a little below the half); both steps work on the decimal
// digits, so a shown number read back as a double shows as the same number.
std::optional<std::string> eightDecimals(double value) {
    constexpr int significant = 15;
    constexpr int decimals = 8;
    const auto scientific = formatted(value, std::chars_format::scientific, significant - 1);
    const auto exponent = scientific ? exponentOf(*scientific) : std::nullopt;
    if (!exponent || *exponent >= 10) {
        return std::nullopt;
    }
    const std::size_t e = scientific->find('e');
    const bool negative = scientific->front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
        if ((*scientific)[i] != '.') {
            digits += (*scientific)[i];
        }
    }
    // `digits` is d.ddd… × 10^exponent: the point goes after `whole` of them.
    int whole = *exponent + 1;
    if (whole < 1) {
        digits.insert(0, std::size_t(1 - whole), '0');
        whole = 1;
    }
    if (int(digits.size()) < whole) {
        digits.append(std::size_t(whole - int(digits.size())), '0');
    }
    const std::size_t kept = std::size_t(whole + decimals);
    if (digits.size() > kept) {
        const bool up = digits[kept] >= '5';
        digits.resize(kept);
        for (std::size_t i = kept; up && i-- > 0;) {
            if (digits[i] == '9') {
                digits[i] = '0';
                if (i == 0) {
                    digits.insert(0, 1, '1');
                    ++whole;
                }
            } else {
                ++digits[i];
                break;
            }
        }
    }
    std::string text = negative ? "-" : "";
    text += digits.substr(0, std::size_t(whole));
    if (digits.size() > std::size_t(whole)) {
        text += '.' + digits.substr(std::size_t(whole));
    }
    return text;
}

// Scientific notation with six significant digits ("1.79769e+308"), in the display's signs.
QString scientificText(double value, QChar separator) {
    const auto text = formatted(value, std::chars_format::general, 6);
    QString out = text ? QString::fromLatin1(*text) : QString::number(value, 'g', 6);
    out.replace(u'.', separator);
    out.replace(u'-', QChar(Calculator::minusSign));
    return out;
}

} // namespace

Calculator::Result Calculator::evaluate(const QString& text) {
    if (text.size() > maxLength) {
        return Result::failure(CalcError::syntax);
    }
    Parser parser(tokenize(text));
    if (parser.isEmpty()) {
        return Result::failure(CalcError::empty);
    }
    const Parser::Operand operand = parser.expression();
    if (parser.error()) {
        return Result::failure(*parser.error());
    }
    if (!parser.atEnd()) {
        return Result::failure(CalcError::syntax);
    }
    // A lone percentage (10%, -(5)%) is a share of one.
    const double value = operand.isPercent ? operand.value / 100.0 : operand.value;
    if (!std::isfinite(value)) {
        return Result::failure(CalcError::notFinite);
    }
    return Result::success(value);
}

QString Calculator::display(double value) {
    if (!std::isfinite(value)) {
        return *message(CalcError::notFinite);
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    const QChar separator = separatorKey();
    // The notation follows the value's size as it would be shown, not as computed:
    // 0.0000009999999999 shows as 0,000001, like the 1e-6 that "1e-06" would read back as, and
    // 9999999999.999999 (10^10 at the fifteen digits fixed notation keeps) as 1e+10.
    const auto shownSmall = roundedExponent(value, 6);
    const auto shownLarge = roundedExponent(value, 15);
    if (!shownSmall || !shownLarge || *shownLarge >= 10 || *shownSmall < -6) {
        return scientificText(value, separator);
    }
    const std::optional<std::string> fixed = eightDecimals(value);
    if (!fixed) {
        return scientificText(value, separator);
    }
    std::string text = *fixed;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    QString out;
    if (negative) {
        out.append(QChar(Calculator::minusSign));
    }
    out.append(grouped(QString::fromLatin1(text.substr(0, point))));
    if (point != std::string::npos) {
        out.append(separator);
        out.append(QString::fromLatin1(text.substr(point + 1)));
    }
    return out;
}

QChar Calculator::separatorKey() {
    const QString point = QLocale().decimalPoint();
    return point == QLatin1String(".") ? QChar(u'.') : QChar(u',');
}

QString Calculator::grouped(const QString& digits) {
    if (digits.size() < 5) {
        return digits;
    }
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.append(QChar(kThinSpace));
        }
        out.append(digits.at(i));
    }
    return out;
}

bool Calculator::isNumeric(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint >= U'0' && codePoint <= U'9';
    }
    return u_getIntPropertyValue(UChar32(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace quillmere
