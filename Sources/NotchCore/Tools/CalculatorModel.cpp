/*
 * Keeps the calculator's state: the input line, a live preview of its value, an error text, a
 * notice, a memory register and the history of results. Most edits change the line through
 * setInput and then call refresh, which evaluates the line with its open brackets closed and shows
 * the result as a preview. equals replaces the line with the shown result and sets justEvaluated_,
 * so a following digit, separator, bracket or memory recall starts a new line while an operator
 * carries on from the result. Each setter emits its change signal only when the value really
 * differs.
 */
#include "NotchCore/Tools/CalculatorModel.h"

#include "NotchCore/Support/GraphemeBreaks.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Tools/Calculator.h"
#include "NotchCore/Tools/CalculatorAction.h"
#include "NotchCore/Tools/CalculatorInput.h"
#include "NotchCore/Tools/PlainTextClipboard.h"

#include <cmath>

namespace quillmere {

namespace {

// A second operator typed in a row replaces the last one instead of stacking, so "5+" followed by
// "×" gives "5×".
bool isOperator(QChar c) {
    return c == u'+' || c == QChar(0x2212) || c == QChar(0x00D7) || c == QChar(0x00F7);
}

} // namespace

CalculatorModel::CalculatorModel(QObject* parent)
    : QObject(parent), writeToClipboard(&PlainTextClipboard::write) {}

// The "0" is only shown and never stored, so an empty input_ always means that nothing has been
// typed.
QString CalculatorModel::displayText() const {
    return input_.isEmpty() ? QStringLiteral("0") : input_;
}

// The preview comes first because it holds the value of an unfinished line. Without a preview, the
// line itself is returned when it evaluates, as it does after "=" or when the preview equals the
// line.
std::optional<QString> CalculatorModel::copyText() const {
    if (preview_) {
        return preview_;
    }
    if (!input_.isEmpty() && currentValue()) {
        return input_;
    }
    return std::nullopt;
}

std::optional<QString> CalculatorModel::machineText() const {
    const std::optional<QString> text = copyText();
    if (!text) {
        return std::nullopt;
    }
    return CalculatorInput::machineText(*text);
}

void CalculatorModel::digit(QChar c) {
    startOverIfEvaluated();
    setInput(input_ + c);
    refresh();
}

// This does not start over after "=", so the result becomes the first operand.
void CalculatorModel::operation(QChar op) {
    justEvaluated_ = false;
    if (input_.isEmpty()) {
        // Only a minus can start a line: it is the sign of the first number.
        if (op == QChar(0x2212)) {
            setInput(QString(op));
            refresh();
        }
        return;
    }
    QString line = input_;
    if (isOperator(line.back())) {
        line.chop(1);
    }
    setInput(line + op);
    refresh();
}

void CalculatorModel::separator() {
    startOverIfEvaluated();
    const QString next = CalculatorInput::appendingSeparator(input_, Calculator::separatorKey());
    if (next != input_) {
        setInput(next);
        refresh();
    }
}

void CalculatorModel::openBracket() {
    startOverIfEvaluated();
    setInput(input_ + u'(');
    refresh();
}

void CalculatorModel::closeBracket() {
    justEvaluated_ = false;
    // A closing bracket is added only while one is open, so closedLine never has to balance
    // surplus ones.
    if (openBrackets() >= 1) {
        setInput(input_ + u')');
        refresh();
    }
}

void CalculatorModel::percent() {
    justEvaluated_ = false;
    // A percent sign may follow only a digit or a closing bracket.
    if (!input_.isEmpty() && (Calculator::isNumeric(input_.back()) || input_.back() == u')')) {
        setInput(input_ + u'%');
        refresh();
    }
}

void CalculatorModel::negate() {
    justEvaluated_ = false;
    setInput(CalculatorInput::negated(input_));
    refresh();
}

void CalculatorModel::clear() {
    setInput(QString());
    setPreview(std::nullopt);
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    justEvaluated_ = false;
}

void CalculatorModel::backspace() {
    justEvaluated_ = false;
    if (input_.isEmpty()) {
        return;
    }
    // Removes the whole last grapheme; when the break search gives a negative position, a single
    // UTF-16 unit is dropped instead.
    GraphemeBreaks breaks(input_);
    breaks.toEnd();
    const qsizetype last = breaks.toPrevious();
    setInput(input_.left(last < 0 ? input_.size() - 1 : last));
    refresh();
}

bool CalculatorModel::equals() {
    // Returns false for a line that was just evaluated, so pressing "=" twice records no duplicate
    // entry.
    if (input_.isEmpty() || justEvaluated_) {
        return false;
    }
    const QString expression = input_;
    const Calculator::Result result = Calculator::evaluate(closedLine());
    // On failure the line stays as typed and the message replaces any preview.
    if (!result.ok()) {
        setErrorText(message(result.error));
        setPreview(std::nullopt);
        setNotice(std::nullopt);
        return false;
    }
    const QString shown = Calculator::display(*result.value);
    setInput(shown);
    setPreview(std::nullopt);
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    justEvaluated_ = true;
    // The newest entry goes first and stores the line as typed, without the closing brackets that
    // were added for evaluation; the oldest entries beyond historyLimit are dropped.
    history_.prepend({QUuid::createUuid(), expression, shown});
    while (history_.size() > historyLimit) {
        history_.removeLast();
    }
    emit historyChanged();
    return true;
}

bool CalculatorModel::copyResult() {
    const std::optional<QString> text = machineText();
    if (!text) {
        setNotice(L10n::text(QStringLiteral("calc.copy.empty"),
                             QStringLiteral("Пока нечего копировать")));
        return false;
    }
    // A missing clipboard writer counts as a failure.
    if (!writeToClipboard || !writeToClipboard(*text)) {
        setNotice(L10n::text(QStringLiteral("calc.copy.failed"),
                             QStringLiteral("Не удалось скопировать")));
        return false;
    }
    setNotice(L10n::text(QStringLiteral("calc.copied"), QStringLiteral("Скопировано")));
    return true;
}

void CalculatorModel::memoryAdd() {
    changeMemory(1);
}

void CalculatorModel::memorySubtract() {
    changeMemory(-1);
}

// An empty register counts as 0: a register holding 5 with a value of 3 and a sign of −1 becomes
// 2.
void CalculatorModel::changeMemory(double sign) {
    const std::optional<double> value = currentValue();
    if (!value) {
        return;
    }
    const double next = memory_.value_or(0) + sign * *value;
    // A register that overflowed could not be recalled as a number; it keeps its value.
    if (!std::isfinite(next)) {
        return;
    }
    setNotice(std::nullopt);
    setMemory(next);
}

void CalculatorModel::memoryRecall() {
    if (!memory_) {
        return;
    }
    startOverIfEvaluated();
    QString value = Calculator::display(*memory_);
    // runStart stops at a thin space, so a grouped value left in the line would later be replaced
    // only in part by another recall.
    value.remove(QChar(0x2009));
    setInput(CalculatorInput::insertingValue(input_, value));
    refresh();
}

void CalculatorModel::memoryClear() {
    setNotice(std::nullopt);
    setMemory(std::nullopt);
}

// The result is marked as just evaluated, so a digit starts a new line and an operator continues
// from it.
void CalculatorModel::use(const Entry& entry) {
    QString line = entry.result;
    line.remove(QChar(0x2009));
    setInput(line);
    justEvaluated_ = true;
    setPreview(std::nullopt);
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
}

bool CalculatorModel::key(const QString& character) {
    const std::optional<CalculatorAction> action = CalculatorAction::stroke(character);
    if (!action) {
        return false;
    }
    action->apply(*this);
    return true;
}

void CalculatorModel::refresh() {
    setErrorText(std::nullopt);
    setNotice(std::nullopt);
    if (input_.isEmpty()) {
        setPreview(std::nullopt);
        return;
    }
    const Calculator::Result result = Calculator::evaluate(closedLine());
    if (!result.ok()) {
        setPreview(std::nullopt); // errors show only on "="
        return;
    }
    const QString shown = Calculator::display(*result.value);
    // A line that already reads as its result, such as "7", gets no preview.
    setPreview(shown != input_ ? std::optional<QString>(shown) : std::nullopt);
}

void CalculatorModel::startOverIfEvaluated() {
    if (justEvaluated_) {
        setInput(QString());
        justEvaluated_ = false;
    }
}

// Counts the unmatched "(": a ")" with none open is ignored, so "(1))(" gives 1.
int CalculatorModel::openBrackets() const {
    int open = 0;
    for (QChar c : input_) {
        if (c == u'(') {
            ++open;
        } else if (c == u')' && open > 0) {
            --open;
        }
    }
    return open;
}

// For example, "2×(3+4" is evaluated as "2×(3+4)".
QString CalculatorModel::closedLine() const {
    return input_ + QString(openBrackets(), u')');
}

std::optional<double> CalculatorModel::currentValue() const {
    if (input_.isEmpty()) {
        return std::nullopt;
    }
    return Calculator::evaluate(closedLine()).value;
}

void CalculatorModel::setInput(const QString& value) {
    if (input_ != value) {
        input_ = value;
        emit inputChanged();
    }
}

void CalculatorModel::setPreview(const std::optional<QString>& value) {
    if (preview_ != value) {
        preview_ = value;
        emit previewChanged();
    }
}

void CalculatorModel::setErrorText(const std::optional<QString>& value) {
    if (errorText_ != value) {
        errorText_ = value;
        emit errorTextChanged();
    }
}

void CalculatorModel::setNotice(const std::optional<QString>& value) {
    if (notice_ != value) {
        notice_ = value;
        emit noticeChanged();
    }
}

void CalculatorModel::setMemory(std::optional<double> value) {
    if (memory_ != value) {
        memory_ = value;
        emit memoryChanged();
    }
}

} // namespace quillmere
