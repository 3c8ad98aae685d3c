#pragma once

#include "NotchCore/System/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace quillmere {

// The desktop's dark flag from the XDG desktop portal's colour-scheme setting, followed through
// its change signal. Where the portal is missing, fails or states no preference, the application
// palette decides (a window colour darker than mid-grey is dark) and its changes are followed.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    // Where the flag currently comes from.
    enum class Source { portal, palette };

    // The portal's colour-scheme values.
    enum class ColorScheme : std::uint32_t { noPreference = 0, preferDark = 1, preferLight = 2 };

    // The longest the first reading may hold up the start.
    static constexpr int readTimeoutMs = 500;

    // Reads the portal on `bus` once (at most `readTimeoutMs`) and subscribes to its changes.
    explicit PortalSystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);
    ~PortalSystemAppearance() override;

    bool isDark() const override { return dark_; }
    Source source() const;

    // The scheme a portal answer holds: a uint32 inside one or two variants. Empty for any other
    // type or an unknown number.
    static std::optional<ColorScheme> colorScheme(const QVariant& value);
    // Whether a palette looks dark.
    static bool paletteIsDark(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<ColorScheme> readPortal();
    void refresh();

    QDBusConnection bus_;
    // The portal's last valid answer; empty while the portal has given none.
    std::optional<ColorScheme> scheme_;
    bool dark_ = false;
};

} // namespace quillmere
