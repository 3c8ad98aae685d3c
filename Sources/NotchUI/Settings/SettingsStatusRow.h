#pragma once

#include "NotchCore/Notifications/NotificationStatus.h"

#include <QWidget>

#include <functional>

namespace quillmere {

class SettingsLabel;

// A status line: a symbol in the status colour, in a column 18 points wide, level with the first
// line of a wrapping text (13, primary). The colour is worked out at every paint, so a colour that
// depends on the theme follows it.
class SettingsStatusRow : public QWidget {
    Q_OBJECT

public:
    using ToneSource = std::function<QColor()>;

    SettingsStatusRow(const QString& symbol, ToneSource tone, const QString& text,
                      QWidget* parent = nullptr);
    // The tone's status colour (`Palette::tone`).
    SettingsStatusRow(const QString& symbol, NotificationStatus::Tone tone, const QString& text,
                      QWidget* parent = nullptr);

    void setStatus(const QString& symbol, ToneSource tone, const QString& text);
    void setStatus(const QString& symbol, NotificationStatus::Tone tone, const QString& text);

    QString symbol() const { return symbol_; }
    QColor toneColor() const;
    QString text() const;
    SettingsLabel* label() const { return label_; }

    static ToneSource toneOf(NotificationStatus::Tone tone);

private:
    class Symbol;

    QString symbol_;
    ToneSource tone_;
    Symbol* icon_;
    SettingsLabel* label_;
};

} // namespace quillmere
