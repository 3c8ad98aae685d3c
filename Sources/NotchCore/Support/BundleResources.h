#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Finds files shipped with the application. The "bundle" is the install prefix: the program in
// <prefix>/bin, resources in <prefix>/share/quillmere, private libraries in <prefix>/lib/quillmere.
// A program run from the build tree finds the repository's Resources/ folder instead, through the
// source folder the build names in a small file beside its programs. Every path comes from the
// program's own file (/proc/self/exe), never from argv[0] or the working folder.
class BundleResources {
public:
    // The file beside a build tree's programs holding the source folder's absolute path on one
    // line (Resources/CMakeLists.txt writes it); a larger file is not read.
    static inline const QString sourceFolderFile = QStringLiteral("quillmere-source-folder");
    static constexpr qint64 sourceFolderFileLimit = 4096;

    struct Layout {
        QString executableFolder;          // folder of the running program
        std::optional<QString> resources;  // the bundle's resources folder, when installed
        std::optional<QString> frameworks; // the bundle's private library folder, when installed
        std::optional<QString> repositoryRoot; // the source tree, when run from its build tree

        // The layout around a program file (symbolic links already resolved).
        static Layout forExecutable(const QString& executablePath);
        // The running program's layout, worked out once.
        static const Layout& current();
    };

    // The first existing of: the bundle's resources, the program's folder, the repository's
    // Resources/ folder. `name` may contain a subfolder.
    static std::optional<QString> resource(const QString& name);
    static std::optional<QString> resource(const QString& name, const Layout& layout);

    // The first existing of: the bundle's private libraries, the bundle's resources, the
    // program's folder.
    static std::optional<QString> library(const QString& name);
    static std::optional<QString> library(const QString& name, const Layout& layout);
};

} // namespace quillmere
