#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace quillmere {

class Appearance;

// A miniature of the collapsed notch in the chosen collapsed style, on a band: a black notch
// with the tint's square on the left of the camera and its level bars on the right. It follows
// the collapsed style, the corner style, the tint and (for the band only) the theme.
class ClosedPreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr double notchHeight = 24;
    static constexpr double gap = 92; // the camera housing
    static constexpr double margin = 8;

    // Where the parts lie, in the notch's own coordinates (origin at its top-left corner).
    struct Layout {
        double notchWidth = 0;
        double topRadius = 5;
        double bottomRadius = 0;
        std::optional<QRectF> square;
        std::optional<QRectF> bars; // the box around the three bars

        friend bool operator==(const Layout&, const Layout&) = default;
    };
    static Layout layout(const Appearance& appearance);

    explicit ClosedPreview(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int revision() const { return revision_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void settingChanged();

    int revision_ = 0;
};

} // namespace quillmere
