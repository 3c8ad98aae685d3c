/*
 * Maps each tool to its file name and looks that name up among the program's bundled libraries,
 * returning a path only when it names a regular file that can be executed.
 */
#include "NotchCore/System/SystemTools.h"

#include "NotchCore/Support/BundleResources.h"

#include <QFileInfo>

namespace quillmere {

QString SystemTools::rawValue(Tool tool) {
    switch (tool) {
    case Tool::shortcuts:
        return QStringLiteral("quillmere-shortcuts");
    case Tool::colorScheme:
        return QStringLiteral("quillmere-color-scheme");
    }
    return {};
}

std::optional<QString> SystemTools::path(Tool tool) {
    const auto found = BundleResources::library(rawValue(tool));
    if (!found) {
        return std::nullopt;
    }
    const QFileInfo info(*found);
    // A directory, or a file without execute permission, counts as not found.
    if (!info.isFile() || !info.isExecutable()) {
        return std::nullopt;
    }
    return found;
}

} // namespace quillmere
