#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

// The desktop's light/dark preference as stored in GSettings (org.gnome.desktop.interface,
// key color-scheme), which the desktop portal passes on to every application. Each read or write
// is one run of our colour-scheme tool (found through `SystemTools`): GIO, its settings backend
// and their threads never load into this process, and so cannot end it when the session bus
// goes away. Calls wait for the tool (at most `timeLimit`) and may be made on any thread.
class ColorSchemeSetting {
public:
    // `desktop`: the session's GSettings backend. `readOnly`: a backend that refuses every write.
    enum class Store { desktop, readOnly };

    static constexpr const char* schema = "org.gnome.desktop.interface";
    static constexpr const char* key = "color-scheme";

    // The longest one run of the tool may take before it is stopped and counts as failed.
    static constexpr int timeLimitMs = 5000;

    // `schemaFolder`: compiled schemas to use instead of the installed ones. `program`: the tool's
    // file; none means the one in the tools table.
    explicit ColorSchemeSetting(Store store = Store::desktop,
                                std::optional<QString> schemaFolder = std::nullopt,
                                std::optional<QString> program = std::nullopt);

    // The stored value ("default", "prefer-dark", "prefer-light"); none when the schema or key
    // is missing or the tool gave no answer.
    std::optional<QString> value() const;
    // Stores "prefer-dark" or "default". True only when the setting now holds the new value
    // (read back); otherwise `error` (when given) says why.
    bool write(bool dark, QString* error = nullptr) const;

private:
    struct Run {
        int status = -1;
        QString output;
        // Why the tool did not run to its end; empty when it did.
        QString failure;
    };
    Run run(const QStringList& command) const;

    Store store_;
    std::optional<QString> schemaFolder_;
    std::optional<QString> program_;
};

} // namespace quillmere
