#pragma once

#include <QAbstractButton>

#include <functional>

namespace quillmere {

// A text-only button in the info colour at its natural size, never wrapped or cut: the links of
// the pages' banners and failure rows.
class TextLink final : public QAbstractButton {
    Q_OBJECT

public:
    TextLink(const QString& text, const QFont& font, std::function<void()> action,
             QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere
