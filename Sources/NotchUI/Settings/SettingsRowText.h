#pragma once

#include <QWidget>

namespace quillmere {

class SettingsLabel;

// The two-line label of a setting: its title (13, primary) over its summary (11, secondary),
// 2 points apart. Both wrap; the view takes all the width it is offered. An empty summary is
// not shown.
class SettingsRowText : public QWidget {
    Q_OBJECT

public:
    SettingsRowText(const QString& title, const QString& summary, QWidget* parent = nullptr);

    QString title() const;
    QString summary() const;
    void setTitle(const QString& title);
    void setSummary(const QString& summary);

    SettingsLabel* titleLabel() const { return title_; }
    SettingsLabel* summaryLabel() const { return summary_; }

private:
    SettingsLabel* title_;
    SettingsLabel* summary_;
};

} // namespace quillmere
