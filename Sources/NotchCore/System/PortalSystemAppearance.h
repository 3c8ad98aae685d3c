#pragma once

#include "NotchCore/System/ColorSchemeSetting.h"
#include "NotchCore/System/DesktopThemeName.h"
#include "NotchCore/System/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QDBusPendingCallWatcher;

namespace quillmere {

class DefaultsStore;
class SessionBus;

// The desktop's dark flag from the XDG desktop portal's colour-scheme setting, followed through
// its change signal. Where the portal is missing, fails or states no preference, the desktop's own
// preference decides: the GSettings colour-scheme key (read through the program's tool, as the
// theme switch reads it), then the GTK theme's name (dark when it ends in "-dark"), else light.
// The program's own palette never decides: the program sets it from this flag.
// On a session bus that comes back after it went away, the portal is read and followed again.
//
// The portal and the key are read in the background: the program's first frame does not wait for
// their answers. Until they come, the desktop's last answer remembered in the settings (when a
// store is given) stands in, so that the answer usually only confirms the look already shown; an
// answer that differs is applied as any later change is.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    // Where the flag currently comes from: the portal, the last run's answer while the desktop's
    // is awaited, the GSettings key, the theme's name, or nothing (light).
    enum class Source { portal, remembered, setting, themeName, none };

    // Where the desktop's preference is looked up when the portal gives none.
    struct Fallbacks {
        // The GSettings colour-scheme key.
        ColorSchemeSetting setting;
        // The GTK theme's name; null: none is looked at.
        std::unique_ptr<DesktopThemeName> themeName;

        // The session's key and the X settings manager's theme name.
        static Fallbacks live();
    };

    // The portal's colour-scheme values.
    enum class ColorScheme : std::uint32_t { noPreference = 0, preferDark = 1, preferLight = 2 };

    // The longest a reading waits for the portal's answer; a portal that gives none by then
    // counts as missing until its next change signal.
    static constexpr int readTimeoutMs = 5000;
    // The settings key of the desktop's last answer: "dark" or "light", absent without one.
    static constexpr const char* rememberedKey = "desktop.colorScheme";

    // Reads the portal on the program's session bus (SessionBus::shared) and subscribes to its
    // changes; again on each new connection of that bus. `remembered`, when given, keeps the
    // desktop's last answer across runs and must outlive this object.
    explicit PortalSystemAppearance(DefaultsStore* remembered = nullptr, QObject* parent = nullptr);
    // The same on `bus`'s connections.
    explicit PortalSystemAppearance(SessionBus& bus, DefaultsStore* remembered = nullptr,
                                    QObject* parent = nullptr);
    // The same on `bus` alone.
    explicit PortalSystemAppearance(QDBusConnection bus, DefaultsStore* remembered = nullptr,
                                    QObject* parent = nullptr);
    // The same on `bus` alone, with the fallbacks given.
    PortalSystemAppearance(QDBusConnection bus, DefaultsStore* remembered, Fallbacks fallbacks,
                           QObject* parent = nullptr);
    ~PortalSystemAppearance() override;

    bool isDark() const override { return dark_; }
    // Reads the GSettings key again unless the portal's own preference decides (the portal
    // announces its changes); a reading under way is followed by another one.
    void recheck() override;
    Source source() const;
    // Whether a reading of the portal or of the GSettings key is still waiting for its answer.
    bool isReading() const { return reading_ != nullptr || settingReading_; }

    // The scheme a portal answer holds: a uint32 inside one or two variants. Empty for any other
    // type or an unknown number.
    static std::optional<ColorScheme> colorScheme(const QVariant& value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // Subscribes on `bus_` and starts reading the portal there.
    void follow();
    void unfollow();
    // Asks the portal with `method` ("Read", else "ReadOne"); the answer arrives in `onRead`.
    void startReading(const QString& method);
    void onRead(QDBusPendingCallWatcher* call, const QString& method);
    void stopReading();
    // Logs once where the look comes from, once the desktop has answered.
    void tell(std::optional<ColorScheme> scheme);
    // Takes the portal's scheme (none: it gave no valid answer); without a preference in it, the
    // GSettings key is read.
    void take(std::optional<ColorScheme> scheme);
    void startReadingSetting();
    // The source that decides now and its flag.
    std::pair<Source, bool> decide() const;
    // Applies the decision and keeps the desktop's answer for the next run.
    void refresh();

    QDBusConnection bus_;
    QPointer<SessionBus> session_;
    DefaultsStore* remembered_ = nullptr;
    Fallbacks fallbacks_;
    // The portal's last valid answer; empty while the portal has given none.
    std::optional<ColorScheme> scheme_;
    // Whether the portal has answered (or failed to) since the start.
    bool portalAnswered_ = false;
    // The last run's answer: dark or light, none without one.
    std::optional<bool> stored_;
    // The GSettings key's last value; none while unread or unreadable.
    std::optional<QString> setting_;
    bool settingRead_ = false;
    bool settingReading_ = false;
    // A recheck came while a reading was under way: that reading may hold the older value.
    bool settingStale_ = false;
    // Answers of the key's readings are delivered through it; gone with this object.
    std::unique_ptr<QObject> settingContext_ = std::make_unique<QObject>();
    bool dark_ = false;
    // The reading under way; its answer is dropped when a change signal came first.
    QDBusPendingCallWatcher* reading_ = nullptr;
    bool told_ = false;
};

} // namespace quillmere
