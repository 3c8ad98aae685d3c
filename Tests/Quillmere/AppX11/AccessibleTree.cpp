/*
 * Test helpers that reach a running program's accessible objects over an AT-SPI bus via D-Bus.
 * AccessibilityLauncher puts a DBusMock in place of the bus launcher: it answers GetAddress with
 * the given bus address, serves org.a11y.Status flags that start off, and counts IsEnabled reads
 * from the mock's call log. AccessibleTree opens a named private connection to that bus and finds,
 * among the unique connections owned by the program's pid, the one that answers for the root
 * object. From there it walks visible children depth-first, reading each one's name, description,
 * role and state. Failures leave text in error_, and every call blocks for at most callTimeout.
 */
#include "AccessibleTree.h"

#include "Pump.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>

namespace quillmere::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString componentInterface = QStringLiteral("org.a11y.atspi.Component");
// Component coordinates relative to the screen.
constexpr quint32 screenCoordinates = 0;
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Bits of the first word of an AT-SPI state set.
constexpr quint32 checkedState = 1u << 4;
constexpr quint32 showingState = 1u << 25;
// A window has a few hundred objects; more means the walk went round in circles.
constexpr int mostObjects = 5000;

// The launcher's bus name also serves as its interface name in the DBusMock object.
const QString launcherName = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");

} // namespace

// When the log folder or the mock is missing, error_ is set and setup stops before any method or
// property is added.
AccessibilityLauncher::AccessibilityLauncher(const QString& busAddress)
    : logFile_(logFolder_.filePath(QStringLiteral("launcher.log"))),
      mock_(std::make_unique<DBusMock>(
          busAddress, DBusMock::Object{launcherName, launcherPath, launcherName, logFile_})) {
    if (!logFolder_.isValid()) {
        error_ = QStringLiteral("no folder for the launcher's log");
        return;
    }
    if (!mock_->isRunning()) {
        error_ = mock_->error();
        return;
    }
    // GetAddress takes no arguments and returns the string busAddress, so a program asking the
    // launcher is sent to this bus.
    const QDBusMessage address =
        mock_->control(launcherPath, QStringLiteral("AddMethod"),
                       {launcherName, QStringLiteral("GetAddress"), QString(), QStringLiteral("s"),
                        QStringLiteral("ret = '%1'").arg(busAddress)});
    // IsEnabled and ScreenReaderEnabled both start false; setEnabled() changes only IsEnabled.
    const QDBusMessage flags = mock_->control(
        launcherPath, QStringLiteral("AddProperties"),
        {statusInterface,
         QVariant::fromValue(QVariantMap{{QStringLiteral("IsEnabled"), false},
                                         {QStringLiteral("ScreenReaderEnabled"), false}})});
    // Both replies are checked, and when both fail, the second one's message is what error_ keeps.
    for (const QDBusMessage& reply : {address, flags}) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error_ = reply.errorMessage();
        }
    }
}

bool AccessibilityLauncher::setEnabled(bool on) {
    // Properties.Set takes its value as a variant, hence the QDBusVariant. Only a normal reply
    // counts as success.
    const QDBusMessage reply = mock_->call(
        launcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
        {statusInterface, QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(on))});
    return reply.type() == QDBusMessage::ReplyMessage;
}

int AccessibilityLauncher::questions() const {
    QFile log(logFile_);
    // A missing or unreadable log counts as no reads.
    if (!log.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The mock writes a line per call: "<time> Get /org/a11y/bus org.a11y.Status.IsEnabled".
    const QByteArray read =
        QStringLiteral("Get %1 %2.IsEnabled").arg(launcherPath, statusInterface).toUtf8();
    int count = 0;
    while (!log.atEnd()) {
        // Each line is trimmed of its newline and matched by its end, so the leading time on each
        // line does not matter.
        if (log.readLine().trimmed().endsWith(read)) {
            ++count;
        }
    }
    return count;
}

AccessibleTree::AccessibleTree(const QString& busAddress, qint64 pid)
    : connectionName_(QStringLiteral("test-accessible-tree")),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)), pid_(pid) {}

AccessibleTree::~AccessibleTree() {
    // Releases the connection opened under this name in the constructor.
    QDBusConnection::disconnectFromBus(connectionName_);
}

std::optional<AccessibleTree::Node> AccessibleTree::root() {
    // Only success is cached. After a failure, the next call asks the bus again, so it can succeed
    // once the program has published its objects.
    if (root_) {
        return root_;
    }
    const QDBusMessage names =
        connection_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("ListNames")),
                         QDBus::Block, callTimeout);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) {
        error_ = "ListNames: " + names.errorMessage();
        return std::nullopt;
    }
    // The program has a connection for its own services and one for its accessible objects;
    // only the second answers for the application object.
    for (const QString& name : names.arguments().first().toStringList()) {
        // Only unique names such as ":1.7" are tried, since every well-known name is owned by one
        // of them.
        if (!name.startsWith(QLatin1Char(':'))) {
            continue;
        }
        QDBusMessage owner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        owner << name;
        const QDBusMessage pid = connection_.call(owner, QDBus::Block, callTimeout);
        if (pid.type() != QDBusMessage::ReplyMessage || pid.arguments().isEmpty() ||
            pid.arguments().first().toLongLong() != pid_) {
            continue;
        }
        QDBusMessage count = QDBusMessage::createMethodCall(
            name, rootPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        count << accessibleInterface << QStringLiteral("ChildCount");
        // Asking the root object for its child count is what tells the accessible connection apart
        // from the program's other one.
        if (connection_.call(count, QDBus::Block, callTimeout).type() ==
            QDBusMessage::ReplyMessage) {
            root_ = Node{name, rootPath};
            return root_;
        }
    }
    error_ = QStringLiteral("the program publishes no accessible objects");
    return std::nullopt;
}

QList<AccessibleTree::Node> AccessibleTree::children(const Node& node) {
    const QDBusMessage reply = connection_.call(
        QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                       QStringLiteral("GetChildren")),
        QDBus::Block, callTimeout);
    QList<Node> found;
    // On failure the result is empty, just as for a node with no children; only error_ shows the
    // difference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error_ = "GetChildren: " + reply.errorMessage();
        return found;
    }
    // The reply is an array of (bus name, object path) structures, read one by one into Nodes.
    const auto list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        found.append(child);
    }
    list.endArray();
    return found;
}

AccessibleTree::Info AccessibleTree::info(const Node& node) {
    Info info;
    info.node = node;
    const auto property = [&](const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << accessibleInterface << name;
        const QDBusMessage reply = connection_.call(get, QDBus::Block, callTimeout);
        // A failed Get yields an empty string. The value comes wrapped in a variant and is
        // unwrapped before converting.
        return reply.arguments().isEmpty()
                   ? QString()
                   : reply.arguments().first().value<QDBusVariant>().variant().toString();
    };
    info.name = property(QStringLiteral("Name"));
    info.description = property(QStringLiteral("Description"));

    const QDBusMessage role = connection_.call(
        QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                       QStringLiteral("GetRole")),
        QDBus::Block, callTimeout);
    // Without a reply, role keeps Info's default value.
    if (!role.arguments().isEmpty()) {
        info.role = role.arguments().first().toUInt();
    }
    const QDBusMessage state = connection_.call(
        QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                       QStringLiteral("GetState")),
        QDBus::Block, callTimeout);
    if (!state.arguments().isEmpty()) {
        QList<quint32> words;
        state.arguments().first().value<QDBusArgument>() >> words;
        // The state is an array of 32-bit words, and only the first is read. value(0) gives 0 when
        // the array is empty, so showing and checked are then false.
        const quint32 first = words.value(0);
        info.showing = (first & showingState) != 0;
        info.checked = (first & checkedState) != 0;
    }
    return info;
}

QList<AccessibleTree::Info> AccessibleTree::find(const std::function<bool(const Info&)>& match,
                                                 const std::optional<Node>& from) {
    QList<Info> found;
    // The start node itself is never matched; only what lies below it is.
    const std::optional<Node> start = from ? from : root();
    if (!start) {
        return found;
    }
    QList<Node> pending{*start};
    int seen = 0;
    // Counts expanded nodes, so at most mostObjects minus 1 are expanded. Past that the walk stops
    // and returns what it found so far.
    while (!pending.isEmpty() && ++seen < mostObjects) {
        const Node node = pending.takeFirst();
        QList<Node> below = children(node);
        QList<Node> walked;
        for (const Node& child : below) {
            const Info one = info(child);
            // An object that is not showing is skipped together with everything below it.
            if (!one.showing) {
                continue;
            }
            if (match(one)) {
                found.append(one);
            }
            walked.append(child);
        }
        // Putting the children ahead of what is pending makes the walk depth-first. For a root
        // with showing children A then B, where A has A1, matches come in the order A, A1, B.
        pending = walked + pending;
    }
    return found;
}

// Returns the first match in the walk's depth-first order; when role is given, it must match too.
std::optional<AccessibleTree::Info> AccessibleTree::named(const QString& name,
                                                          std::optional<quint32> role,
                                                          const std::optional<Node>& from) {
    const QList<Info> found = find(
        [&](const Info& one) { return one.name == name && (!role || one.role == *role); }, from);
    if (found.isEmpty()) {
        error_ = "no showing object named " + name;
        return std::nullopt;
    }
    return found.first();
}

bool AccessibleTree::activate(const Node& node) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, actionInterface,
                                                       QStringLiteral("DoAction"));
    // Runs action index 0, the object's first action. A reply of false counts as failure, and
    // error_ then carries whatever error text the reply has.
    call << 0;
    const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().toBool()) {
        error_ = "DoAction: " + reply.errorMessage();
        return false;
    }
    return true;
}

std::optional<QRect> AccessibleTree::extents(const Node& node) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, componentInterface,
                                                       QStringLiteral("GetExtents"));
    // The reply is a structure of four ints: x, y, width and height in screen coordinates.
    call << screenCoordinates;
    const QDBusMessage reply = connection_.call(call, QDBus::Block, callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        error_ = "GetExtents: " + reply.errorMessage();
        return std::nullopt;
    }
    const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    box.beginStructure();
    box >> x >> y >> width >> height;
    box.endStructure();
    return QRect(x, y, width, height);
}

} // namespace quillmere::test
