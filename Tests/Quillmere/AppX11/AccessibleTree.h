#pragma once

// The program's windows as a screen reader meets them: the accessible objects its toolkit
// publishes over AT-SPI, read and pressed through plain D-Bus calls, as an assistive technology
// would. The desktop's AT-SPI launcher is faked on the test's session bus and names that same
// bus as the accessibility bus.
#include "DBusMock.h"

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::test {

// The AT-SPI bus launcher: `org.a11y.Bus` answering GetAddress with the test's bus, and its
// `org.a11y.Status` flags (off until the test sets them). The program is started with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON (`alwaysOn`), so its toolkit publishes whatever the flags say.
class AccessibilityLauncher {
public:
    static constexpr const char* alwaysOn = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";

    explicit AccessibilityLauncher(const QString& busAddress);

    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // Sets org.a11y.Status.IsEnabled as the desktop's settings would.
    bool setEnabled(bool on);
    // How many times IsEnabled has been read so far. The toolkit never reads it while
    // `alwaysOn` is set, so these are the program's own questions.
    int questions() const;

private:
    QTemporaryDir logFolder_;
    QString logFile_;
    std::unique_ptr<DBusMock> mock_;
    QString error_;
};

class AccessibleTree {
public:
    // AT-SPI roles the tests look for.
    enum Role : quint32 { checkBox = 7, label = 29, pushButton = 43 };

    struct Node {
        QString service;
        QString path;
        bool operator==(const Node&) const = default;
    };
    // What a walk sees of one object.
    struct Info {
        Node node;
        QString name;
        QString description;
        quint32 role = 0;
        bool showing = false;
        bool checked = false;
    };

    // Objects of the program `pid` on the bus at `busAddress`.
    AccessibleTree(const QString& busAddress, qint64 pid);
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // The program's application object, once its toolkit has published it.
    std::optional<Node> root();
    QList<Node> children(const Node& node);
    Info info(const Node& node);

    // Every object below `from` (the application when none), depth first, that `match` accepts;
    // only showing objects and their subtrees are walked.
    QList<Info> find(const std::function<bool(const Info&)>& match,
                     const std::optional<Node>& from = std::nullopt);
    // The first showing object with exactly that name (and role, when given): a row's control
    // carries the row's title, as its label does.
    std::optional<Info> named(const QString& name, std::optional<quint32> role = std::nullopt,
                              const std::optional<Node>& from = std::nullopt);

    // Runs the object's first action (press, toggle), as a screen reader's "activate" does.
    bool activate(const Node& node);
    // Where the object lies on the screen, as a screen reader's magnifier asks.
    std::optional<QRect> extents(const Node& node);

    const QString& error() const { return error_; }

private:
    QString connectionName_;
    QDBusConnection connection_;
    qint64 pid_;
    std::optional<Node> root_;
    QString error_;
};

} // namespace quillmere::test
