#pragma once

#include "NotchCore/System/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace quillmere {

class SessionBus;

// The desktop's dark flag from the XDG desktop portal's colour-scheme setting, followed through
// its change signal. Where the portal is missing, fails or states no preference, the application
// palette decides (a window colour darker than mid-grey is dark) and its changes are followed.
// On a session bus that comes back after it went away, the portal is read and followed again.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    // Where the flag currently comes from.
    enum class Source { portal, palette };

    // The portal's colour-scheme values.
    enum class ColorScheme : std::uint32_t { noPreference = 0, preferDark = 1, preferLight = 2 };

    // The longest the first reading may hold up the start.
    static constexpr int readTimeoutMs = 500;

    // Reads the portal on the program's session bus (SessionBus::shared) once (at most
    // `readTimeoutMs`) and subscribes to its changes; again on each new connection of that bus.
    explicit PortalSystemAppearance(QObject* parent = nullptr);
    // The same on `bus`'s connections.
    explicit PortalSystemAppearance(SessionBus& bus, QObject* parent = nullptr);
    // The same on `bus` alone.
    explicit PortalSystemAppearance(QDBusConnection bus, QObject* parent = nullptr);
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
    // Subscribes on `bus_` and reads the portal there.
    void follow();
    void unfollow();
    std::optional<ColorScheme> readPortal();
    void refresh();

    QDBusConnection bus_;
    QPointer<SessionBus> session_;
    // The portal's last valid answer; empty while the portal has given none.
    std::optional<ColorScheme> scheme_;
    bool dark_ = false;
};

} // namespace quillmere
