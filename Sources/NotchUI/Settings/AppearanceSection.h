#pragma once

#include "NotchCore/Settings/AccentTint.h"
#include "NotchUI/Settings/SettingsSection.h"

#include <QAbstractButton>
#include <QList>

namespace quillmere {

class Appearance;
class ClosedPreview;
class NotchPreview;
class SettingsCard;
class SettingsDivider;
class SettingsRow;

// The Appearance tab of the settings window: a live miniature of the panel, then theme, accent,
// size, corners, density, motion, shadow, collapsed style (with its miniature), screen, hover
// opening with its delay, and a reset. Every control reads the shared appearance and writes
// straight back; the section keeps no copy of any setting and follows every change.
class AppearanceSection final : public SettingsSection {
    Q_OBJECT

public:
    explicit AppearanceSection(Appearance& appearance, QWidget* parent = nullptr);

    // The picker title of a hover delay: "Мгновенно" for 0 and anything not above it (not a
    // number included), else whole milliseconds and "мс".
    static QString delayTitle(double seconds);

    NotchPreview* preview() const { return preview_; }
    ClosedPreview* closedPreview() const { return closedPreview_; }
    SettingsRow* themeRow() const { return theme_; }
    SettingsRow* scaleRow() const { return scale_; }
    SettingsRow* cornerRow() const { return corner_; }
    SettingsRow* densityRow() const { return density_; }
    SettingsRow* speedRow() const { return speed_; }
    SettingsRow* shadowRow() const { return shadow_; }
    SettingsRow* closedRow() const { return closed_; }
    SettingsRow* screenRow() const { return screen_; }
    SettingsRow* hoverRow() const { return hover_; }
    SettingsRow* delayRow() const { return delay_; }
    SettingsDivider* delayDivider() const { return delayDivider_; }
    QAbstractButton* resetButton() const { return reset_; }
    const QList<QAbstractButton*>& swatches() const { return swatches_; }

private:
    void refresh();

    Appearance& appearance_;
    NotchPreview* preview_;
    ClosedPreview* closedPreview_ = nullptr;
    SettingsRow* theme_ = nullptr;
    SettingsRow* scale_ = nullptr;
    SettingsRow* corner_ = nullptr;
    SettingsRow* density_ = nullptr;
    SettingsRow* speed_ = nullptr;
    SettingsRow* shadow_ = nullptr;
    SettingsRow* closed_ = nullptr;
    SettingsRow* screen_ = nullptr;
    SettingsRow* hover_ = nullptr;
    SettingsRow* delay_ = nullptr;
    SettingsDivider* delayDivider_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QList<QAbstractButton*> swatches_;
};

// One accent swatch: a circle in the tint's colour, ringed while it is the current tint.
class TintSwatch final : public QAbstractButton {
    Q_OBJECT

public:
    TintSwatch(Appearance& appearance, AccentTint tint, QWidget* parent = nullptr);
    AccentTint tint() const { return tint_; }
    bool isRinged() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& appearance_;
    AccentTint tint_;
};

} // namespace quillmere
