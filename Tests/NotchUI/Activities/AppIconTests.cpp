/*
 * Tests the application icon cache and the desktop-entry icon source. The cache is checked against
 * a counting source: each identifier is passed on once, misses are remembered too, and an empty
 * identifier never reaches the source. The desktop source is fed entries written into the test's
 * applications folder. It must take the Icon key of the main group only, try the lower-case file
 * name, and turn only plain ASCII identifiers into file names.
 */
#include "NotchCore/Notifications/DesktopEntryNames.h"
#include "NotchUI/Activities/AppIcon.h"
#include "NotchUI/Activities/DesktopIconSource.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Records every identifier it is asked for, and gives a red 8×8 image only for
// "com.example.Known".
class CountingSource final : public AppIconSource {
public:
    std::optional<QImage> icon(const QString& bundleID) override {
        asked << bundleID;
        if (bundleID == QLatin1String("com.example.Known")) {
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        }
        return std::nullopt;
    }
    QStringList asked;
};

// Writes a desktop entry into the test's own XDG data folder.
QString writeEntry(const QString& id, const QByteArray& text) {
    // Truncating the file lets a rerun overwrite an entry left by an earlier run; the full path is
    // returned.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return file.fileName();
}

} // namespace

// Five lookups should reach the source only twice, once for the known name and once for the
// missing one.
TEST(AppIcon, EachIdentifierIsLookedUpOncePerRun) {
    CountingSource source;
    AppIcon::Cache cache(source);
    EXPECT_TRUE(cache.icon(QStringLiteral("com.example.Known")));
    EXPECT_TRUE(cache.icon(QStringLiteral("com.example.Known")));
    // An application with no icon is remembered as such: a second notification asks nobody.
    EXPECT_FALSE(cache.icon(QStringLiteral("com.example.Gone")));
    EXPECT_FALSE(cache.icon(QStringLiteral("com.example.Gone")));
    // An empty identifier gives nothing at once and is never passed on.
    EXPECT_FALSE(cache.icon(QString()));
    EXPECT_EQ(source.asked, (QStringList{QStringLiteral("com.example.Known"),
                                         QStringLiteral("com.example.Gone")}));
}

TEST(DesktopIconSource, FindsTheIconNamedByTheDesktopEntry) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(20, 160, 90));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    const QString png = folder + QStringLiteral("/chat-icon.png");
    ASSERT_TRUE(picture.save(png));
    // An earlier group's Icon, a localised Icon[de] and spaces around "=" all appear, so only the
    // main group's plain key may be taken.
    writeEntry(QStringLiteral("org.example.Chat"),
               "[Desktop Action New]\nIcon=/nonexistent.png\n\n[Desktop Entry]\nName=Chat\n"
               "Icon[de]=/also/not/this.png\nIcon = " +
                   png.toUtf8() + "\n");
    // Written under a lower-case id but asked for as "LowerCase" below.
    writeEntry(QStringLiteral("org.example.lowercase"),
               "[Desktop Entry]\nIcon=" + png.toUtf8() + "\n");
    writeEntry(QStringLiteral("org.example.Unthemed"),
               "[Desktop Entry]\nName=X\nIcon=quillmere-test-icon-that-no-theme-has\n");

    DesktopIconSource source;
    const auto icon = source.icon(QStringLiteral("org.example.Chat"));
    ASSERT_TRUE(icon);
    // The pixel colour proves the PNG itself was read, not some other icon.
    EXPECT_EQ(icon->pixelColor(4, 4).rgb(), QColor(20, 160, 90).rgb());
    // The lower-case file name is tried too.
    EXPECT_TRUE(source.icon(QStringLiteral("org.example.LowerCase")));
    // An icon name that the theme lacks gives no icon.
    EXPECT_FALSE(source.icon(QStringLiteral("org.example.Unthemed")));
    // No entry exists for this id at all.
    EXPECT_FALSE(source.icon(QStringLiteral("org.example.Missing")));
}

// Dotted and hyphenated ids are accepted; slashes, a leading dot, empty text, spaces and newlines
// are rejected.
TEST(DesktopIconSource, OnlyPlainIdentifiersBecomeFileNames) {
    writeEntry(QStringLiteral("plain"), "[Desktop Entry]\nIcon=/nonexistent.png\n");
    const struct {
        const char* id;
        bool plain;
    } cases[] = {{"com.apple.MobileSMS", true},
                 {"org.gnome.Evolution", true},
                 {"firefox-esr", true},
                 {"../../etc/passwd", false},
                 {"a/b", false},
                 {".hidden", false},
                 {"", false},
                 {"name with space", false},
                 {"x\ny", false},
                 {"firefox\n", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopEntryNames::isPlainIdentifier(QString::fromLatin1(c.id)), c.plain) << c.id;
    }
    // 255 characters are accepted and 256 are refused.
    EXPECT_TRUE(DesktopEntryNames::isPlainIdentifier(QString(255, QLatin1Char('a'))));
    EXPECT_FALSE(DesktopEntryNames::isPlainIdentifier(QString(256, QLatin1Char('a'))));
    EXPECT_TRUE(DesktopEntryNames::isPlainIdentifier(QStringLiteral("-x_")));
    // Only ASCII letters and digits: other scripts' letters and digits are not file-name safe
    // everywhere.
    EXPECT_FALSE(DesktopEntryNames::isPlainIdentifier(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(DesktopEntryNames::isPlainIdentifier(QStringLiteral("\u0661")));
    DesktopIconSource source;
    // A file named "plain" exists, yet a path-like id that would reach it is still refused.
    EXPECT_FALSE(source.icon(QStringLiteral("../applications/plain")));
}

// Line ends may be CRLF and the value is trimmed. Icon[ru] and Iconic are other keys, a key in
// another group or before any group does not count, and empty input gives an empty string.
TEST(DesktopIconSource, ReadsTheIconKeyOfTheMainGroupOnly) {
    const struct {
        const char* entry;
        const char* icon;
    } cases[] = {
        {"[Desktop Entry]\nIcon=firefox\n", "firefox"},
        {"[Desktop Entry]\r\nName=A\r\nIcon = org.gnome.Mail \r\n", "org.gnome.Mail"},
        {"[Desktop Entry]\nIcon[ru]=local\nIconic=no\n", ""},
        {"[Other]\nIcon=wrong\n[Desktop Entry]\nName=B\n", ""},
        {"Icon=outside\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopIconSource::iconKey(QByteArray(c.entry)), QString::fromLatin1(c.icon))
            << c.entry;
    }
}
