#include "NotchCore/Support/BundleResources.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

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
}

TEST(BundleResources, BuildTreeFindsTheRepositoryResources) {
    QTemporaryDir tree;
    const QString source = tree.path() + "/src";
    const QString build = tree.path() + "/src/build";
    touch(source + "/Resources/Localization/en.json");
    touch(build + "/bin/test_program");
    QFile cache(build + "/CMakeCache.txt");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.write("# comment\nCMAKE_HOME_DIRECTORY:INTERNAL=" + source.toUtf8() + "\n");
    cache.close();

    const auto layout = BundleResources::Layout::forExecutable(build + "/bin/test_program");
    EXPECT_EQ(layout.repositoryRoot, source);
    EXPECT_FALSE(layout.resources.has_value());
    EXPECT_EQ(BundleResources::resource("Localization/en.json", layout),
              source + "/Resources/Localization/en.json");
}

TEST(BundleResources, TheRunningTestFindsItsOwnRepository) {
    // Tests run from build/bin, so the repository's Resources folder is reachable.
    EXPECT_TRUE(BundleResources::resource("Localization/en/Support.json").has_value());
}
