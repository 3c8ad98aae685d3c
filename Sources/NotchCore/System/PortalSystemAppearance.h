#pragma once

#include "NotchCore/System/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <optional>

class QDBusPendingCallWatcher;

namespace quillmere {

class DefaultsStore;
class SessionBus;

// The desktop's dark flag from the XDG desktop portal's colour-scheme setting, followed through
// its change signal. Where the portal is missing, fails or states no preference, the application
// palette decides (a window colour darker than mid-grey is dark) and its changes are followed.
// On a session bus that comes back after it went away, the portal is read and followed again.
//
// The portal is read in the background: the program's first frame does not wait for its answer.
// Until it comes, the portal's last answer remembered in the settings (when a store is given)
// stands in, so that the answer usually only confirms the look already shown; an answer that
// differs is applied as any later change is.
class PortalSystemAppearance : public SystemAppearance {
    Q_OBJECT
public:
    // Where the flag currently comes from.
    enum class Source { portal, palette };

    // The portal's colour-scheme values.
    enum class ColorScheme : std::uint32_t { noPreference = 0, preferDark = 1, preferLight = 2 };

    // The longest a reading waits for the portal's answer; a portal that gives none by then
    // counts as missing until its next change signal.
    static constexpr int readTimeoutMs = 5000;
    // The settings key of the portal's last answer: "dark" or "light", absent without one.
    static constexpr const char* rememberedKey = "desktop.colorScheme";

    // Reads the portal on the program's session bus (SessionBus::shared) and subscribes to its
    // changes; again on each new connection of that bus. `remembered`, when given, keeps the
    // portal's last answer across runs and must outlive this object.
    explicit PortalSystemAppearance(DefaultsStore* remembered = nullptr, QObject* parent = nullptr);
    // The same on `bus`'s connections.
    explicit PortalSystemAppearance(SessionBus& bus, DefaultsStore* remembered = nullptr,
                                    QObject* parent = nullptr);
    // The same on `bus` alone.
    explicit PortalSystemAppearance(QDBusConnection bus, DefaultsStore* remembered = nullptr,
                                    QObject* parent = nullptr);
    ~PortalSystemAppearance() override;

    bool isDark() const override { return dark_; }
    Source source() const;
    // Whether a reading of the portal is still waiting for its answer.
    bool isReading() const { return reading_ != nullptr; }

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
    // Subscribes on `bus_` and starts reading the portal there.
    void follow();
    void unfollow();
    // Asks the portal with `method` ("Read", else "ReadOne"); the answer arrives in `onRead`.
    void startReading(const QString& method);
    void onRead(QDBusPendingCallWatcher* call, const QString& method);
    void stopReading();
    // Logs once where the look comes from, after the first answer or when there is no bus to ask.
    void tell(std::optional<ColorScheme> scheme);
    // Takes the portal's scheme (none: it gave no valid answer) and keeps it for the next run.
    void take(std::optional<ColorScheme> scheme);
    void refresh();

    QDBusConnection bus_;
    QPointer<SessionBus> session_;
    DefaultsStore* remembered_ = nullptr;
    // The portal's last valid answer (or, until the first reading answers, the one remembered
    // from the last run); empty while the portal has given none.
    std::optional<ColorScheme> scheme_;
    bool dark_ = false;
    // The reading under way; its answer is dropped when a change signal came first.
    QDBusPendingCallWatcher* reading_ = nullptr;
    bool told_ = false;
};

} // namespace quillmere
