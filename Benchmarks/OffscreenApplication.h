#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// One offscreen application per benchmark program, its settings and data in a throw-away folder;
// later calls do nothing.
inline void ensureOffscreenApplication(const char* name) {
    static QTemporaryDir home;
    static const bool ready = [name] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
        static int argc = 1;
        static QByteArray program(name);
        static char* argv[] = {program.data(), nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    (void)ready;
}
