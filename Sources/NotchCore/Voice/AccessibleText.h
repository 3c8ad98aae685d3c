#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

namespace quillmere {

// Writing into the focused field through the desktop's accessibility bus (AT-SPI). The bus
// has no "focused object" query, so the write looks for it: the active window among the
// applications the registry lists, then the object in it whose state says it has the focus. The
// field must be editable text; the text replaces its selection, or goes in at its caret. Every
// question to the bus shares one deadline, so an application that does not answer costs at most
// that long and the text is pasted instead. Main thread only (the calls block).
class AccessibleText {
public:
    // Everything one write may take, from finding the bus to the last answer.
    static constexpr int timeoutMs = 1000;
    // The most objects looked at while searching the active window for the focus.
    static constexpr int maxObjects = 4096;

    static inline const QString launcherService = QStringLiteral("org.a11y.Bus");
    static inline const QString launcherPath = QStringLiteral("/org/a11y/bus");
    static inline const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
    static inline const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

    // One object on the accessibility bus: the application's bus name and the object's path.
    struct Object {
        QString service;
        QString path;
        bool operator==(const Object&) const = default;
    };

    // The accessibility bus, at the address the launcher on `session` gives; a disconnected
    // connection when there is none or it cannot be reached.
    static QDBusConnection bus(const QDBusConnection& session, const QDeadlineTimer& deadline);
    // The object that has the keyboard focus in the active window, when one does.
    static std::optional<Object> focused(const QDBusConnection& bus,
                                         const QDeadlineTimer& deadline);
    // Replaces `object`'s selected text with `text`, or inserts it at its caret, and leaves the
    // caret after it; whether the object took it. An object that is not editable text, or is
    // read-only, refuses.
    static bool write(const QDBusConnection& bus, const Object& object, const QString& text,
                      const QDeadlineTimer& deadline);

    // All three over `session`, within `milliseconds`.
    static bool writeToFocused(const QString& text, const QDBusConnection& session,
                               int milliseconds = timeoutMs);
    // The same over the session bus.
    static bool writeToFocused(const QString& text);
};

} // namespace quillmere
