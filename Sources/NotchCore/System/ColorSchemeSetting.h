#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The desktop's light/dark preference as stored in GSettings (org.gnome.desktop.interface,
// key color-scheme), which the desktop portal passes on to every application.
class ColorSchemeSetting {
public:
    // `desktop`: the session's GSettings backend. `readOnly`: a backend that refuses every write.
    enum class Store { desktop, readOnly };

    static constexpr const char* schema = "org.gnome.desktop.interface";
    static constexpr const char* key = "color-scheme";

    // `schemaFolder`: compiled schemas to use instead of the installed ones.
    explicit ColorSchemeSetting(Store store = Store::desktop,
                                std::optional<QString> schemaFolder = std::nullopt);

    // The stored value ("default", "prefer-dark", "prefer-light"); none when the schema or key
    // is missing.
    std::optional<QString> value() const;
    // Stores "prefer-dark" or "default". True only when the setting now holds the new value;
    // otherwise `error` (when given) says why.
    bool write(bool dark, QString* error = nullptr) const;

private:
    Store store_;
    std::optional<QString> schemaFolder_;
};

} // namespace quillmere
