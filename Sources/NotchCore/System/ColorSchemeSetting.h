#pragma once

#include <QString>

#include <memory>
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
    // The settings object (or why there is none), opened at the first use and shared by copies:
    // each new one would subscribe to the store's change notices again, which for the desktop's
    // store is a round trip on the session bus, and the theme tile reads at every tick.
    struct Opened;
    const Opened& opened() const;

    Store store_;
    std::optional<QString> schemaFolder_;
    mutable std::shared_ptr<const Opened> opened_;
};

} // namespace quillmere
