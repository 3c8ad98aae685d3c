/*
 * Works out once where the running program's shipped files can be, then looks names up in those
 * folders in a fixed order. `Layout::forExecutable` turns a program path into candidate folders,
 * and `current` caches that layout for the running program. `resource` and `library` hand their
 * own folder order to `firstExisting`, which returns the first cleaned path that exists; a
 * candidate folder that is absent is skipped.
 */
#include "NotchCore/Support/BundleResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmere {

namespace {

std::optional<QString> existingFolder(const QString& path) {
    if (QFileInfo(path).isDir()) {
        return QDir::cleanPath(path);
    }
    return std::nullopt;
}

// A program of the build tree finds the source folder named in the one-line file the build
// writes beside it when it is configured. Reading it is bounded: anything but a single absolute
// path of an existing folder names no repository.
std::optional<QString> repositoryRootBeside(const QString& folder) {
    // A missing or unreadable file simply means the program was not run from a build tree.
    QFile file(folder + QLatin1Char('/') + BundleResources::sourceFolderFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading one byte past the limit tells a file of exactly the limit from a longer one: if 4097
    // bytes come back, the file is refused.
    QByteArray line = file.read(BundleResources::sourceFolderFileLimit + 1);
    if (line.size() > BundleResources::sourceFolderFileLimit) {
        return std::nullopt;
    }
    // Only one trailing newline is dropped, so "path\n\n" keeps a newline and is refused below.
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    if (line.isEmpty() || line.contains('\n') || line.contains('\r') || line.contains('\0')) {
        return std::nullopt;
    }
    const QString path = QString::fromUtf8(line);
    // A relative path is refused, not resolved, so the working folder never decides where the
    // repository is.
    if (!QDir::isAbsolutePath(path)) {
        return std::nullopt;
    }
    return existingFolder(path);
}

std::optional<QString> firstExisting(std::initializer_list<std::optional<QString>> folders,
                                     const QString& name) {
    for (const auto& folder : folders) {
        if (!folder) {
            continue;
        }
        // Files and folders both count as existing, so a name may point at a folder as well.
        const QString candidate = QDir::cleanPath(*folder + QLatin1Char('/') + name);
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

BundleResources::Layout BundleResources::Layout::forExecutable(const QString& executablePath) {
    Layout layout;
    const QFileInfo exe(executablePath);
    layout.executableFolder = exe.absolutePath();
    QDir folder(layout.executableFolder);
    // For /opt/q/bin/prog the prefix is /opt/q, which gives /opt/q/share/quillmere and
    // /opt/q/lib/quillmere when those folders exist; a program outside a bin folder gets neither.
    if (folder.dirName() == QLatin1String("bin")) {
        const QString prefix = QFileInfo(layout.executableFolder).path();
        layout.resources = existingFolder(prefix + QStringLiteral("/share/quillmere"));
        layout.frameworks = existingFolder(prefix + QStringLiteral("/lib/quillmere"));
    }
    layout.repositoryRoot = repositoryRootBeside(layout.executableFolder);
    return layout;
}

const BundleResources::Layout& BundleResources::Layout::current() {
    // Symbolic links are resolved before the layout is worked out, and the static is filled only
    // once, so a source-folder file written later is not seen.
    static const Layout layout =
        forExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    return layout;
}

std::optional<QString> BundleResources::resource(const QString& name) {
    return resource(name, Layout::current());
}

std::optional<QString> BundleResources::resource(const QString& name, const Layout& layout) {
    std::optional<QString> repositoryResources;
    if (layout.repositoryRoot) {
        repositoryResources = *layout.repositoryRoot + QStringLiteral("/Resources");
    }
    // An installed resources folder wins over the program's own folder, and the repository is
    // tried last.
    return firstExisting({layout.resources, layout.executableFolder, repositoryResources}, name);
}

std::optional<QString> BundleResources::library(const QString& name) {
    return library(name, Layout::current());
}

std::optional<QString> BundleResources::library(const QString& name, const Layout& layout) {
    // Libraries are never looked up in the repository, only in the installed folders and beside
    // the program.
    return firstExisting({layout.frameworks, layout.resources, layout.executableFolder}, name);
}

} // namespace quillmere
