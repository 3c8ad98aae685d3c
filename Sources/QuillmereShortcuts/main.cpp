// The desktop's shortcuts tool, as far as the focus mode needs one:
//   list            the names of the installed shortcuts, one a line
//   run NAME        runs the shortcut NAME
//   open FILE       installs the shortcut in FILE (also: a .shortcut file as the only argument,
//                   as the desktop passes a file it opens with this tool)
// Shortcuts are small JSON files in the Shortcuts folder under the application folder. The one
// action there is "setFocus": it switches the desktop's do-not-disturb (GSettings
// org.gnome.desktop.notifications show-banners) and writes the focus database's two files,
// which the application watches. Exit status 0 means done.

#include "FocusShortcut.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace quillmere::shortcuts;

namespace {

int usage() {
    std::fputs("usage: quillmere-shortcuts list | run NAME | open FILE\n", stderr);
    return 2;
}

int fail(const QString& message) {
    std::fprintf(stderr, "quillmere-shortcuts: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const Folders folders = Folders::current();
    QString error;

    if (arguments == QStringList{QStringLiteral("list")}) {
        const auto names = installedNames(folders, &error);
        if (!names) {
            return fail(error);
        }
        QTextStream out(stdout);
        for (const QString& name : *names) {
            out << name << '\n';
        }
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == QLatin1String("run")) {
        return runShortcut(folders, arguments[1], &error) ? 0 : fail(error);
    }
    QString file;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("open")) {
        file = arguments[1];
    } else if (arguments.size() == 1 && arguments[0].endsWith(QLatin1String(".shortcut"))) {
        file = arguments[0];
    }
    if (!file.isEmpty()) {
        return importShortcut(folders, file, &error) ? 0 : fail(error);
    }
    return usage();
}
