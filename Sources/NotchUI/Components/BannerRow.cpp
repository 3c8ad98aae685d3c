/*
 * Builds one banner row from a symbol, a caller-made label and an optional link, laid out in one
 * horizontal line. The warning factory makes the label as a wrapping plain-text caption and the
 * link through link(), then hands both to the constructor, which adds them to the row's layout.
 */
#include "NotchUI/Components/BannerRow.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Components/TextLink.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <QBoxLayout>
#include <QLabel>

namespace quillmere {

BannerRow::BannerRow(const QString& symbol, const QColor& symbolColor, QLabel* text, QWidget* link,
                     Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(text) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new SymbolView(symbol, Appearance::shared().fontSize(11), symbolColor, this);
    layout->addWidget(icon, 0, alignment);
    // Stretch 1 gives the text all spare width, so the link is pushed to the end.
    layout->addWidget(text, 1, alignment);
    if (link) {
        layout->addWidget(link, 0, alignment);
    }
}

BannerRow* BannerRow::warning(const QString& key, const QString& linkText,
                              std::function<void()> action, QWidget* parent) {
    // Made without a parent; adding it to the row's layout reparents it to the row.
    auto* text = new QLabel;
    text->setFont(Typo::caption());
    // Plain text, so markup in a translated string is shown as written.
    text->setTextFormat(Qt::PlainText);
    QPalette colors = text->palette();
    colors.setColor(QPalette::WindowText, Palette::textSecondary());
    text->setPalette(colors);
    text->setWordWrap(true);
    // Top alignment keeps the symbol and link on the first line when the caption wraps.
    return new BannerRow(QStringLiteral("exclamationmark.triangle"), Palette::warning(), text,
                         link(key, L10n::text(key, linkText), std::move(action)), Qt::AlignTop,
                         parent);
}

TextLink* BannerRow::link(const QString& key, const QString& text, std::function<void()> action,
                          QWidget* parent) {
    auto* made = new TextLink(text, Typo::caption(), std::move(action), parent);
    made->setObjectName(key);
    return made;
}

} // namespace quillmere
