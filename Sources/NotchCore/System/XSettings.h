#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere {

// The settings a desktop's settings manager publishes to X clients: the `_XSETTINGS_SETTINGS`
// property of the `_XSETTINGS_S<screen>` selection's owner. The data comes from another program:
// every count and length is checked against what is there, and bad data yields nothing.
class XSettings {
public:
    XSettings() = delete;

    // The most of the property that is read: far more than any desktop publishes.
    static constexpr int maxBytes = 256 * 1024;
    // The GTK theme's name.
    static constexpr const char* themeNameKey = "Net/ThemeName";

    // The string setting `name` in `data`; none when the data is malformed, the setting is
    // missing or is not a string.
    static std::optional<QString> string(const QByteArray& data, const QString& name);
    // Whether a GTK theme of that name is a dark one: its name ends in "-dark", as the dark
    // variants of the desktop themes are named.
    static bool isDarkTheme(const QString& themeName);
};

} // namespace quillmere
