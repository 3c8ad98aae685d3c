#pragma once

#include <QFont>
#include <QLabel>

#include <functional>

namespace quillmere {

// A text of the settings and welcome windows in one of the look's sizes and inks. It is always
// plain text (a label would otherwise guess rich text from a '<' and render markup of other
// programs), wraps onto as many lines as it needs, and takes its font and colour again whenever
// the theme or the panel scale changes.
class SettingsLabel : public QLabel {
    Q_OBJECT

public:
    enum class Ink { primary, secondary, tertiary };

    SettingsLabel(const QString& text, double nominalSize, QFont::Weight weight, Ink ink,
                  QWidget* parent = nullptr);

    // 16 semibold, primary: a section header.
    static SettingsLabel* header(const QString& text, QWidget* parent = nullptr);
    // 13 regular, primary: a row title or status text.
    static SettingsLabel* title(const QString& text, QWidget* parent = nullptr);
    // 11 regular, secondary: a summary or note.
    static SettingsLabel* summary(const QString& text, QWidget* parent = nullptr);

    void setInk(Ink ink);
    // A colour worked out at every restyle, such as a status colour that follows the theme.
    void setInk(std::function<QColor()> ink);
    void setNominalSize(double size, QFont::Weight weight);
    double nominalSize() const { return nominalSize_; }

    // For texts from other programs: at most `limit` characters, cut with an ellipsis.
    void setBoundedText(const QString& text, qsizetype limit);
    static QString bounded(const QString& text, qsizetype limit);

    // Takes the font and colour from the current appearance.
    void restyle();

private:
    double nominalSize_;
    QFont::Weight weight_;
    std::function<QColor()> ink_;
};

} // namespace quillmere
