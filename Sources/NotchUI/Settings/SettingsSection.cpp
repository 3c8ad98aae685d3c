/*
 * Builds a section column whose vertical layout holds the header first, then every later item in
 * the order it is added. addCard and addNote go through the template add, which calls append to
 * put the widget into the column.
 */
#include "NotchUI/Settings/SettingsSection.h"

#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsNote.h"

#include <QVBoxLayout>

namespace quillmere {

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QWidget(parent), column_(new QVBoxLayout(this)), header_(SettingsLabel::header(title)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(static_cast<int>(SettingsLook::sectionSpacing));
    // Top alignment keeps the items packed under the header when the section is taller than its
    // content.
    column_->setAlignment(Qt::AlignTop);
    column_->addWidget(header_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

SettingsCard* SettingsSection::addCard() {
    return add(new SettingsCard);
}

SettingsNote* SettingsSection::addNote(const QString& text, const QString& action,
                                       std::function<void()> perform) {
    return add(new SettingsNote(text, action, std::move(perform)));
}

void SettingsSection::append(QWidget* item) {
    // The layout reparents item to the section, which then owns it.
    column_->addWidget(item);
}

} // namespace quillmere
