/*
 * A card widget that stacks its items in a padded vertical column and paints a rounded fill with a
 * hairline border. The padding, spacing, radius, colours and line width all come from
 * SettingsLook, and the widget is handed to refreshOnAppearanceChange when it is built.
 */
#include "NotchUI/Settings/SettingsCard.h"

#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillmere {

SettingsCard::SettingsCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    const int padding = static_cast<int>(SettingsLook::cardPadding);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(static_cast<int>(SettingsLook::cardSpacing));
    // Items stay at the top when the card is given more height than its content needs.
    column_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    refreshOnAppearanceChange(this);
}

void SettingsCard::addWidget(QWidget* item) {
    column_->addWidget(item);
}

void SettingsCard::addDivider() {
    column_->addWidget(new SettingsDivider(Qt::Horizontal));
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the path, so the shape is inset by half the line width to keep the
    // whole line inside the widget. With a 0.6 line, each edge moves in by 0.3.
    const double half = SettingsLook::cardBorder / 2;
    const QRectF shape = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(shape, SettingsLook::cardRadius, SettingsLook::cardRadius);
    painter.fillPath(path, SettingsLook::cardFill());
    QPen pen(SettingsLook::hairline(), SettingsLook::cardBorder, Qt::SolidLine, Qt::FlatCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

} // namespace quillmere
