/*
 * Reads and clicks a tray item's dbusmenu over a private bus connection. menuPath reads the item's
 * Menu property once and caches it. entries fetches the layout one level deep and turns the
 * top-level children into MenuEntry values. idOf finds a visible entry by label, and click sends a
 * clicked event. Each failure leaves its reason in error_ and returns an empty path, nullopt or
 * false.
 */
#include "TrayMenu.h"

#include "Pump.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace quillmere::test {

namespace {

const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One node of a layout, (ia{sv}av); only the top level is kept, children are skipped over.
MenuEntry readEntry(const QDBusArgument& argument) {
    MenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    // Children must still be read off the argument so that endArray and endStructure stay
    // balanced.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
    }
    argument.endArray();
    argument.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    // An entry without a visible property counts as visible.
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.separator =
        properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    return entry;
}

} // namespace

TrayMenu::TrayMenu(const QString& busAddress, const QString& item)
    : connectionName_(QStringLiteral("test-tray-menu")),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)), item_(item) {}

TrayMenu::~TrayMenu() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

QString TrayMenu::menuPath() {
    // Only a non-empty path is cached, so a failed lookup is tried again on the next call.
    if (!menuPath_.isEmpty()) {
        return menuPath_;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        item_, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage reply = connection_.call(get, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error_ = "Menu property: " + reply.errorMessage();
        return {};
    }
    // Get answers with a variant that wraps the object path.
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    menuPath_ = value.value<QDBusObjectPath>().path();
    if (menuPath_.isEmpty()) {
        error_ = QStringLiteral("Menu property holds no object path");
    }
    return menuPath_;
}

std::optional<QList<MenuEntry>> TrayMenu::entries() {
    const QString path = menuPath();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(item_, path, menuInterface, QStringLiteral("GetLayout"));
    // Parent id 0 is the menu's root, depth 1 stops at its children, and an empty property list
    // asks for every property.
    call << 0 << 1 << QStringList{};
    const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeout);
    // The reply is the layout's revision followed by the root node, hence index 1.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        error_ = "GetLayout: " + reply.errorMessage();
        return std::nullopt;
    }
    const auto root = reply.arguments().at(1).value<QDBusArgument>();
    QList<MenuEntry> found;
    root.beginStructure();
    int rootId = 0;
    QVariantMap rootProperties;
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        // Each child arrives as a variant wrapping its own (ia{sv}av) structure.
        found.append(readEntry(child.variant().value<QDBusArgument>()));
    }
    root.endArray();
    root.endStructure();
    return found;
}

std::optional<int> TrayMenu::idOf(const QString& label) {
    const auto all = entries();
    if (!all) {
        return std::nullopt;
    }
    for (const MenuEntry& entry : *all) {
        // The first visible match wins; a later entry with the same label is never returned.
        if (entry.visible && entry.label == label) {
            return entry.id;
        }
    }
    error_ = "no visible entry " + label;
    return std::nullopt;
}

bool TrayMenu::click(int id) {
    const QString path = menuPath();
    if (path.isEmpty()) {
        return false;
    }
    QDBusMessage event =
        QDBusMessage::createMethodCall(item_, path, menuInterface, QStringLiteral("Event"));
    // The arguments are the entry's id, the event name, a variant holding 0 as data, and a
    // timestamp in seconds.
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    // Returns whether the message was queued, without waiting for any answer from the item.
    return connection_.send(event);
}

} // namespace quillmere::test
