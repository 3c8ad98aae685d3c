// What the bridge library brings into perl: it must load into the system perl, export only its
// boot function and depend on nothing but the C library and our CoreFoundation stand-in.
#include "QtPrinters.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList needed(const QString& library) {
    QStringList result;
    const QRegularExpression entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    auto matches = entry.globalMatch(run("readelf", {"-d", library}));
    while (matches.hasNext()) {
        result << matches.next().captured(1);
    }
    result.sort();
    return result;
}

QString machine(const QString& file) {
    const QRegularExpression line(R"(Machine:\s+(.+))");
    return line.match(run("readelf", {"-h", file})).captured(1).trimmed();
}

TEST(Linkage, BridgeNeedsOnlyTheCLibraryAndCoreFoundation) {
    for (const QString library : {TESSALINE_LIBRARY, TESSALINE_INSTALLED_LIBRARY}) {
        SCOPED_TRACE(library.toStdString());
        EXPECT_EQ(needed(library), (QStringList{"libCoreFoundation.so", "libc.so.6"}));
        EXPECT_EQ(machine(library), machine("/usr/bin/perl"));
        // Nothing of the C++ runtime comes in through the dependencies either.
        const QString loaded = run("ldd", {library});
        EXPECT_FALSE(loaded.contains("libstdc++")) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains("libgcc_s")) << loaded.toStdString();
        EXPECT_FALSE(loaded.contains("not found")) << loaded.toStdString();
    }
    EXPECT_EQ(needed(CORE_FOUNDATION_LIBRARY), QStringList{"libc.so.6"});
}

TEST(Linkage, BridgeExportsOnlyItsBootFunction) {
    QStringList exported;
    for (const QString& line : run("nm", {"-D", "--defined-only", TESSALINE_LIBRARY}).split('\n')) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        if (fields.size() == 3) {
            exported << fields[2];
        }
    }
    EXPECT_EQ(exported, QStringList{"boot_QuillmereMedia"});
}

} // namespace

// The script stays in memory as long as the bridge runs: every perl module it reads would be held
// there too. It is run with a library that has no boot function, so it stops after the loading
// steps, and what it has read is listed from perl's %INC.
TEST(Linkage, TheScriptReadsNoPerlModule) {
    QProcess perl;
    perl.start("/usr/bin/perl", {"-e",
                                 "my $script = shift; do $script; print STDERR $@; "
                                 "print join(',', sort grep { $_ ne $script } keys %INC)",
                                 BRIDGE_SCRIPT, CORE_FOUNDATION_LIBRARY});
    ASSERT_TRUE(perl.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(perl.readAllStandardError()).contains("boot_QuillmereMedia"))
        << "the script reached the boot function's lookup";
    EXPECT_EQ(QString::fromUtf8(perl.readAllStandardOutput()), QString());
}
