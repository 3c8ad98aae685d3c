#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quillmere {

// Whether the desktop's accessibility layer is on, which lets dictated text go straight into the
// focused field: the AT-SPI bus launcher's `org.a11y.Status.IsEnabled` on the session bus. The
// flag is read without waiting: `isTrusted` gives the last answer (false until one came), and
// `isTrustedChanged` tells when a new answer differs. A bus without the launcher answers false.
// Main thread only.
class AccessibilityAccess final : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.a11y.Bus");
    static inline const QString path = QStringLiteral("/org/a11y/bus");
    static inline const QString interface = QStringLiteral("org.a11y.Status");
    static inline const QString property = QStringLiteral("IsEnabled");
    // How long one question may take before it counts as "off".
    static constexpr int timeoutMs = 5000;

    explicit AccessibilityAccess(QDBusConnection bus, QObject* parent = nullptr);

    // The process's probe, over the session bus.
    static AccessibilityAccess& shared();

    bool isTrusted() const { return trusted_; }
    // Whether an answer has come at all.
    bool isKnown() const { return known_; }

    // Asks the bus again; only the newest question's answer counts.
    void refresh();
    // Switches the accessibility layer on, then asks again.
    void request();

signals:
    void isTrustedChanged();
    // Every answer, changed or not.
    void answered();

private:
    void settle(int question, bool trusted);

    QDBusConnection bus_;
    bool trusted_ = false;
    bool known_ = false;
    int question_ = 0;
};

} // namespace quillmere
