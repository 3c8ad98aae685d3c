#pragma once

#include "NotchCore/System/PrivateAPI.h"

#include "DBusMock.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace quillmere::test {

// The back-end libraries' files beside the test program, chosen per library: the real one, a
// variant ("nocan", "noset", ...), or none at all.
class LibraryChoice {
public:
    LibraryChoice& use(PrivateAPI::Library library, const QString& variant = {}) {
        QString file = PrivateAPI::rawValue(library);
        if (!variant.isEmpty()) {
            file.replace(QStringLiteral(".so"), "-" + variant + ".so");
        }
        files_[library] = QCoreApplication::applicationDirPath() + '/' + file;
        return *this;
    }
    LibraryChoice& missing(PrivateAPI::Library library) {
        files_[library] = QCoreApplication::applicationDirPath() + "/libNotThere.so";
        return *this;
    }
    PrivateAPI::Loader::Locate locate() const {
        return [files = files_](PrivateAPI::Library library) -> std::optional<QString> {
            const auto found = files.find(library);
            if (found == files.end()) {
                return std::nullopt;
            }
            return found->second;
        };
    }

private:
    std::map<PrivateAPI::Library, QString> files_;
};

inline LibraryChoice allReal() {
    LibraryChoice choice;
    for (const auto library : PrivateAPI::allLibraries) {
        choice.use(library);
    }
    return choice;
}

// A sysfs tree of the test's own, which the back-end libraries read while it exists.
class SysfsTree {
public:
    SysfsTree() { qputenv("QUILLMERE_SYSFS_ROOT", root_.path().toLocal8Bit()); }
    ~SysfsTree() { qunsetenv("QUILLMERE_SYSFS_ROOT"); }

    // A light under class/<subsystem>/<name> with its files (an empty text leaves one out).
    void light(const QString& subsystem, const QString& name, const QString& brightness,
               const QString& maximum, const QString& type = {}) {
        const QString folder = root_.path() + "/class/" + subsystem + '/' + name;
        QDir().mkpath(folder);
        write(folder + "/brightness", brightness);
        write(folder + "/max_brightness", maximum);
        write(folder + "/type", type);
    }
    // The usual laptop: a raw and a firmware backlight, and a keyboard LED beside another LED.
    void laptop() {
        light(QStringLiteral("backlight"), QStringLiteral("intel_backlight"),
              QStringLiteral("500\n"), QStringLiteral("1000\n"), QStringLiteral("raw\n"));
        light(QStringLiteral("backlight"), QStringLiteral("acpi_video0"), QStringLiteral("3\n"),
              QStringLiteral("10\n"), QStringLiteral("firmware\n"));
        light(QStringLiteral("leds"), QStringLiteral("input3::capslock"), QStringLiteral("0\n"),
              QStringLiteral("1\n"));
        light(QStringLiteral("leds"), QStringLiteral("tpacpi::kbd_backlight"),
              QStringLiteral("1\n"), QStringLiteral("2\n"));
    }

private:
    static void write(const QString& path, const QString& text) {
        if (text.isEmpty()) {
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
        }
    }

    QTemporaryDir root_;
};

// BlueZ's mock on a private bus that stands in for the system bus while the object lives; the
// system bus is none again afterwards, also when a test ends early.
struct BlueZOnSystemBus {
    BlueZOnSystemBus() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8()); }
    ~BlueZOnSystemBus() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", PrivateBus::noBus); }
    BlueZOnSystemBus(const BlueZOnSystemBus&) = delete;
    BlueZOnSystemBus& operator=(const BlueZOnSystemBus&) = delete;

    // Empty when both run, else what did not come up.
    std::string error() const {
        return (!bus.isRunning() ? bus.error() : bluez.error()).toStdString();
    }
    bool isRunning() const { return bus.isRunning() && bluez.isRunning(); }

    PrivateBus bus;
    DBusMock bluez{bus.address(),
                   DBusMock::Template{QStringLiteral("bluez5"), QStringLiteral("org.bluez")}};
};

} // namespace quillmere::test
