#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QAbstractButton;

namespace quillmere {

class CalcButton;
class CalculatorModel;
class PillButton;

// The calculator tab of the tools page: on the left the line in large type (a click copies its
// value), a status line for the preview, an error or a notice, the last results and the memory
// keys; on the right the keypad. It keeps nothing but the keys' hover: everything comes from the
// model, every click is one model operation, and each part repaints only when what it shows
// changes.
class CalculatorPane : public QWidget {
    Q_OBJECT

public:
    explicit CalculatorPane(CalculatorModel& model, QWidget* parent = nullptr);

    // Where the keypad's keys go in `area`: five columns and five rows 5 points apart, each at
    // least 1 point. `keys` holds the twenty keys of the rows, row by row; the side column has
    // backspace one row high and "=" filling the four rows below it.
    struct KeypadFrames {
        QList<QRectF> keys;
        QRectF backspace;
        QRectF equals;
    };
    static KeypadFrames keypadFrames(const QRectF& area);

    // What the pane shows now, for tests.
    QString mainText() const;
    // The main line as drawn: after shrinking and eliding to its width.
    QString drawnMainText() const;
    QFont drawnMainFont() const;
    QString statusText() const;
    QColor statusColor() const;
    bool showsHint() const;
    int historyRowCount() const;
    QAbstractButton* historyRow(int index) const;
    QWidget* mainLine() const;
    QWidget* statusLine() const;
    QList<CalcButton*> keys() const { return keys_; }
    CalcButton* keyTitled(const QString& title) const;
    QList<PillButton*> memoryKeys() const { return memoryKeys_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void restyle();
    void layoutChildren();
    void showLine();
    void showStatus();
    void showHistory();
    void readKeypad();

    CalculatorModel& model_;
    QWidget* mainLine_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* hint_ = nullptr;
    QList<QAbstractButton*> historyRows_;
    QList<PillButton*> memoryKeys_;
    QList<CalcButton*> keys_; // the twenty of the rows, then backspace and "="
};

} // namespace quillmere
