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

// The build tree is recognised by its CMakeCache.txt; the source folder it was configured from
// is recorded there.
std::optional<QString> repositoryRootAbove(const QString& folder) {
    QDir dir(folder);
    for (int depth = 0; depth < 6; ++depth) {
        QFile cache(dir.filePath(QStringLiteral("CMakeCache.txt")));
        if (cache.open(QIODevice::ReadOnly)) {
            while (!cache.atEnd()) {
                const QByteArray line = cache.readLine(64 * 1024).trimmed();
                static const QByteArray marker = "CMAKE_HOME_DIRECTORY:INTERNAL=";
                if (line.startsWith(marker)) {
                    return existingFolder(QString::fromUtf8(line.mid(marker.size())));
                }
            }
            return std::nullopt;
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<QString> firstExisting(std::initializer_list<std::optional<QString>> folders,
                                     const QString& name) {
    for (const auto& folder : folders) {
        if (!folder) {
            continue;
        }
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
    if (folder.dirName() == QLatin1String("bin")) {
        const QString prefix = QFileInfo(layout.executableFolder).path();
        layout.resources = existingFolder(prefix + QStringLiteral("/share/quillmere"));
        layout.frameworks = existingFolder(prefix + QStringLiteral("/lib/quillmere"));
    }
    if (auto root = repositoryRootAbove(layout.executableFolder)) {
        layout.repositoryRoot = root;
    }
    return layout;
}

const BundleResources::Layout& BundleResources::Layout::current() {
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
    return firstExisting({layout.resources, layout.executableFolder, repositoryResources}, name);
}

std::optional<QString> BundleResources::library(const QString& name) {
    return library(name, Layout::current());
}

std::optional<QString> BundleResources::library(const QString& name, const Layout& layout) {
    return firstExisting({layout.frameworks, layout.resources, layout.executableFolder}, name);
}

} // namespace quillmere
