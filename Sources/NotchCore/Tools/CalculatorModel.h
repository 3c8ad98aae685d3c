#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {

// The calculator's state: the line the user builds key by key, a live preview of its value, an
// error or notice line, a memory register and the last three results. Lives for the whole run;
// nothing of it is saved.
class CalculatorModel final : public QObject {
    Q_OBJECT
public:
    // One result of "=".
    struct Entry {
        QUuid id;
        QString expression; // the line as typed, open brackets left open
        QString result;     // as shown

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit CalculatorModel(QObject* parent = nullptr);

    const QString& input() const { return input_; }
    const std::optional<QString>& preview() const { return preview_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<QString>& notice() const { return notice_; }
    std::optional<double> memory() const { return memory_; }
    const QList<Entry>& history() const { return history_; }

    // The line, or "0" when it is empty.
    QString displayText() const;
    bool hasInput() const { return !input_.isEmpty(); }
    // What a copy takes: the preview, else the line when it is itself a finished number.
    std::optional<QString> copyText() const;
    // `copyText` as other programs read numbers.
    std::optional<QString> machineText() const;

    // How a copied number leaves the application; true when the write succeeded. Writes the
    // desktop's clipboard unless replaced.
    std::function<bool(const QString&)> writeToClipboard;

    // Editing.
    void digit(QChar c);
    void operation(QChar op);
    void separator();
    void openBracket();
    void closeBracket();
    void percent();
    void negate();
    void clear();
    void backspace();
    // Evaluates the line; true when a result was produced.
    bool equals();

    // Copies the current value; true when it reached the clipboard.
    bool copyResult();

    // M+, M−, MR, MC.
    void memoryAdd();
    void memorySubtract();
    void memoryRecall();
    void memoryClear();

    // Puts a history result back on the line.
    void use(const Entry& entry);

    // Applies a typed character; false when it means nothing to the calculator.
    bool key(const QString& character);

    static constexpr int historyLimit = 3;

signals:
    void inputChanged();
    void previewChanged();
    void errorTextChanged();
    void noticeChanged();
    void memoryChanged();
    void historyChanged();

private:
    void setInput(const QString& value);
    void setPreview(const std::optional<QString>& value);
    void setErrorText(const std::optional<QString>& value);
    void setNotice(const std::optional<QString>& value);
    void setMemory(std::optional<double> value);

    // Re-reads the line after an edit: messages go, the preview follows the line.
    void refresh();
    // Starts a new expression when the line holds a result.
    void startOverIfEvaluated();
    void changeMemory(double sign);

    int openBrackets() const;
    QString closedLine() const;
    std::optional<double> currentValue() const;

    QString input_;
    std::optional<QString> preview_;
    std::optional<QString> errorText_;
    std::optional<QString> notice_;
    std::optional<double> memory_;
    QList<Entry> history_;
    bool justEvaluated_ = false;
};

} // namespace quillmere
