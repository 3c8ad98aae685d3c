#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

namespace quillmere {

class Appearance;

// A miniature of the open panel hanging from the top of a make-believe desktop, drawn from the
// shared appearance: its size, corners, density, theme, tint and shadow. No real page is drawn,
// only a few shapes. The picture is painted once per look and size and kept, so a repaint is one
// image copy; the last few looks stay, so switching back to one (a theme tried and undone) paints
// nothing anew.
class NotchPreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr double scale = 0.62;
    static constexpr double previewHeight = 190;

    // Sizes of the miniature, from the appearance's current settings.
    struct Layout {
        double panelWidth = 0;
        double panelHeight = 0;
        double topRadius = 8;
        double bottomRadius = 0;
        double columnSpacing = 0; // between the dots and the player row
        double rowSpacing = 0;    // between the items of the player row
        double sideInset = 0;     // of the player row

        friend bool operator==(const Layout&, const Layout&) = default;
    };
    static Layout layout(const Appearance& appearance);

    explicit NotchPreview(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Raised each time a setting the miniature shows changes.
    int revision() const { return revision_; }

    // The picture at `size` points and `ratio` device pixels per point.
    static QImage picture(const QSize& size, qreal ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything the picture shows: a kept picture is used again for an equal key.
    struct PictureKey {
        Layout layout;
        bool dark = false;
        int theme = 0;
        QRgb accent = 0;
        bool shadow = false;
        QSize size;
        qreal ratio = 1;

        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    struct Picture {
        PictureKey key;
        QImage image;
    };
    static constexpr int keptPictures = 4;

    void settingChanged();
    PictureKey keyNow() const;

    QList<Picture> pictures_; // the most recently shown first
    int revision_ = 0;
};

} // namespace quillmere
