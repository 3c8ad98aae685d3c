/*
 * Runs a dbus-daemon child on a configuration written into a short temporary folder, and takes its
 * address from the first line it prints. Stop and the destructor end it. Restart starts a new
 * daemon on the socket path of the old one, so clients holding the stable address reach it again.
 * Any failure leaves the address empty and sets the error text.
 */
#include "PrivateBus.h"

#include <QFile>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

PrivateBus::PrivateBus() {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the bus socket");
        return;
    }
    // With a folder to listen in, the daemon picks the socket's own name there and reports it in
    // the address it prints.
    launch(QStringLiteral("unix:dir=") + folder_.path());
}

void PrivateBus::launch(const QString& listen) {
    const QString config = folder_.filePath(QStringLiteral("session.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("the bus configuration could not be written");
        return;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                              "Configuration 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              // As a desktop session's bus allows: one program may wait for
                              // the replies of many calls at once.
                              "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(listen)
                   .toUtf8());
    file.close();
    // Stdout is kept apart from stderr, so the line read below is the address that
    // --print-address=1 writes.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    // The destructor ends the daemon; should the test program die first, the kernel does (the
    // signal follows the thread that starts the daemon: tests make their bus on the main thread).
    daemon_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The request only works while the starting process is still alive. A parent that died
        // just before is caught here, and the child then ends itself.
        if (::getppid() != parent) {
            ::_exit(1); // the parent died before the request took hold
        }
    });
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {"--config-file=" + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) {
        error_ = "dbus-daemon did not start: " + daemon_.errorString();
        return;
    }
    // The address line may already be buffered by the time the daemon has started, so waiting
    // comes only when no whole line is there.
    if (!daemon_.canReadLine() && !daemon_.waitForReadyRead(10000)) {
        error_ = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    stop();
}

void PrivateBus::stop() {
    if (daemon_.state() != QProcess::NotRunning) {
        // Ends it with SIGTERM first, and kills it only after 5 seconds without an exit.
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

// For example, "unix:path=/tmp/b/dbus-x,guid=ab12" becomes "unix:path=/tmp/b/dbus-x".
QString PrivateBus::stableAddress() const {
    QStringList parts = address_.split(QLatin1Char(','));
    parts.removeIf([](const QString& part) { return part.startsWith(QLatin1String("guid=")); });
    return parts.join(QLatin1Char(','));
}

bool PrivateBus::restart() {
    // Takes the text between "path=" and the next comma. It is empty when the address names no
    // path.
    const QString path = stableAddress().section(QStringLiteral("path="), 1).section(',', 0, 0);
    stop();
    if (path.isEmpty()) {
        error_ = QStringLiteral("the bus had no socket path");
        return false;
    }
    // Both are cleared first, so a failed launch leaves isRunning false with only the new error.
    address_.clear();
    error_.clear();
    launch(QStringLiteral("unix:path=") + path);
    return isRunning();
}

} // namespace quillmere::test
