#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace quillmere {

class TextLink;

// A banner line of a page: a symbol, a text that wraps, a flexible space and a link at the end,
// such as the notice that what the page shows is not on disk, with its way to write it again.
class BannerRow final : public QWidget {
    Q_OBJECT

public:
    // `text` and `link` (none: no link) become the row's; `alignment` places all three.
    BannerRow(const QString& symbol, const QColor& symbolColor, QLabel* text, QWidget* link,
              Qt::Alignment alignment, QWidget* parent = nullptr);

    // A warning: the warning symbol, a wrapping caption in the secondary colour and the link
    // `key`, labelled by the text under that key (`linkText` by default), which runs `action`.
    static BannerRow* warning(const QString& key, const QString& linkText,
                              std::function<void()> action, QWidget* parent = nullptr);

    // A banner link; its text key names it for tests.
    static TextLink* link(const QString& key, const QString& text, std::function<void()> action,
                          QWidget* parent = nullptr);

    QLabel* label() const { return text_; }

private:
    QLabel* text_;
};

} // namespace quillmere
