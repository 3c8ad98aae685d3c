/*
 * These tests check how BundleResources::Layout::forExecutable derives a layout from a program's
 * path, and how resource and library look names up in that layout. In an installed prefix, the
 * share/quillmere and lib/quillmere folders win over copies beside the program, and a name found
 * nowhere gives nullopt. In a build tree, a file beside the program names the source folder, and
 * lookups then go to that repository's Resources folder. Contents that cannot be used give no
 * repository at all.
 */
#include "NotchCore/Support/BundleResources.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Creates the parent folders, then an empty file. A failed ASSERT here only returns from this
// helper, so the calling test goes on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(BundleResources, InstalledLayoutPrefersTheBundle) {
    QTemporaryDir prefix;
    const QString root = prefix.path();
    touch(root + "/bin/Quillmere");
    touch(root + "/share/quillmere/nowplaying-bridge.pl");
    touch(root + "/bin/nowplaying-bridge.pl");
    touch(root + "/lib/quillmere/libTessaline.so");
    touch(root + "/bin/libTessaline.so");
    touch(root + "/bin/only-beside.txt");
    touch(root + "/share/quillmere/Sub/inner.txt");

    // The prefix is the folder above bin. nowplaying-bridge.pl exists in both share/quillmere and
    // bin, and the share copy wins. only-beside.txt exists only in bin, so the lookup falls back
    // to the program's folder.
    const auto layout = BundleResources::Layout::forExecutable(root + "/bin/Quillmere");
    EXPECT_EQ(BundleResources::resource("nowplaying-bridge.pl", layout),
              root + "/share/quillmere/nowplaying-bridge.pl");
    EXPECT_EQ(BundleResources::resource("Sub/inner.txt", layout),
              root + "/share/quillmere/Sub/inner.txt");
    EXPECT_EQ(BundleResources::resource("only-beside.txt", layout), root + "/bin/only-beside.txt");
    EXPECT_EQ(BundleResources::library("libTessaline.so", layout),
              root + "/lib/quillmere/libTessaline.so");
    EXPECT_EQ(BundleResources::resource("absent.txt", layout), std::nullopt);
    EXPECT_EQ(BundleResources::library("absent.so", layout), std::nullopt);
    // No source-folder file sits beside an installed program, so it names no repository.
    EXPECT_EQ(layout.repositoryRoot, std::nullopt);
}

// A build tree: the repository with its Resources/ and a program in build/bin, beside which the
// build names the source folder.
class BundleResourcesBuildTree : public ::testing::Test {
protected:
    // No source-folder file is written here, so each test chooses its contents or leaves it out.
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        touch(source + "/Resources/Localization/en.json");
        touch(program);
    }
    void nameSource(const QByteArray& content) {
        QFile file(bin + '/' + BundleResources::sourceFolderFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Comparing the written size catches a short write.
        ASSERT_EQ(file.write(content), content.size());
    }
    BundleResources::Layout layout() const {
        return BundleResources::Layout::forExecutable(program);
    }

    QTemporaryDir tree;
    // Members initialize in declaration order, so tree must come first. source, bin and program
    // each build on the one declared before them.
    const QString source = tree.path() + "/src";
    const QString bin = source + "/build/bin";
    const QString program = bin + "/test_program";
};

TEST_F(BundleResourcesBuildTree, TheSourceFolderNamedBesideTheProgramGivesTheRepositoryResources) {
    // The file is checked with and without a final line break. Opening it WriteOnly truncates it,
    // so the second pass sees only its own contents.
    for (const QByteArray& ending : {QByteArray("\n"), QByteArray()}) {
        nameSource(source.toUtf8() + ending);
        const auto found = layout();
        EXPECT_EQ(found.repositoryRoot, source);
        // With a repository, the resources folder is left empty, and lookups resolve under the
        // repository's Resources.
        EXPECT_FALSE(found.resources.has_value());
        EXPECT_EQ(BundleResources::resource("Localization/en.json", found),
                  source + "/Resources/Localization/en.json");
    }
}

TEST_F(BundleResourcesBuildTree, AMissingOrUnusableSourceFolderFileNamesNoRepository) {
    const QByteArray path = source.toUtf8();
    // Each `what` is streamed into the failure message, so a failing case can be told apart inside
    // the loop.
    const struct {
        const char* what;
        std::optional<QByteArray> content; // nullopt: no file at all
    } cases[] = {
        {"no file", std::nullopt},
        {"empty", QByteArray()},
        {"a relative path", "src\n"},
        {"a folder that does not exist", path + "/gone\n"},
        {"two lines", path + "\n" + path + "\n"},
        {"a carriage return", path + "\r\n"},
        {"a NUL byte", path + QByteArray("\0/x\n", 4)},
        {"binary garbage", QByteArray::fromHex("7f454c460201010000fffe")},
        {"larger than the limit", path + QByteArray(BundleResources::sourceFolderFileLimit, ' ')},
    };
    for (const auto& c : cases) {
        // A case with no content must not inherit the file the previous case wrote.
        QFile::remove(bin + '/' + BundleResources::sourceFolderFile);
        if (c.content) {
            nameSource(*c.content);
        }
        const auto found = layout();
        EXPECT_EQ(found.repositoryRoot, std::nullopt) << c.what;
        EXPECT_EQ(BundleResources::resource("Localization/en.json", found), std::nullopt) << c.what;
    }
}

TEST_F(BundleResourcesBuildTree, AFolderInPlaceOfTheFileNamesNoRepository) {
    // A directory with the file's name cannot be read as the name of a folder.
    ASSERT_TRUE(QDir(bin).mkdir(BundleResources::sourceFolderFile));
    EXPECT_EQ(layout().repositoryRoot, std::nullopt);
}

TEST_F(BundleResourcesBuildTree, TheBuildFolderIsNotSearched) {
    // Only the named file counts: a CMake cache of the build folder is never read.
    QFile cache(source + "/build/CMakeCache.txt");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    // The cache names the source folder in CMake's own format, and it still yields no repository.
    cache.write("CMAKE_HOME_DIRECTORY:INTERNAL=" + source.toUtf8() + "\n");
    cache.close();
    EXPECT_EQ(layout().repositoryRoot, std::nullopt);
}

TEST(BundleResources, TheRunningTestFindsItsOwnRepository) {
    // Tests run from build/bin, beside the file the build wrote, so the repository's Resources
    // folder is reachable.
    EXPECT_EQ(BundleResources::Layout::current().repositoryRoot,
              QDir::cleanPath(qEnvironmentVariable("QUILLMERE_SOURCE_DIR")));
    EXPECT_TRUE(BundleResources::resource("Localization/en/Support.json").has_value());
}
