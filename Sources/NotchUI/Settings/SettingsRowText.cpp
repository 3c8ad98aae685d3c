/*
 * Stacks a title label over a summary label in a vertical layout, and hides the summary whenever
 * its text is empty.
 */
#include "NotchUI/Settings/SettingsRowText.h"

#include "NotchUI/Settings/SettingsLabel.h"

#include <QVBoxLayout>

namespace quillmere {

SettingsRowText::SettingsRowText(const QString& title, const QString& summary, QWidget* parent)
    : QWidget(parent), title_(SettingsLabel::title(title)), summary_(SettingsLabel::summary({})) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(title_);
    layout->addWidget(summary_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setSummary(summary);
}

QString SettingsRowText::title() const {
    return title_->text();
}

QString SettingsRowText::summary() const {
    return summary_->text();
}

void SettingsRowText::setTitle(const QString& title) {
    title_->setText(title);
}

void SettingsRowText::setSummary(const QString& summary) {
    summary_->setText(summary);
    // The label is hidden rather than left blank, so an empty summary takes no height and leaves
    // no 2-point gap under the title.
    summary_->setVisible(!summary.isEmpty());
}

} // namespace quillmere
