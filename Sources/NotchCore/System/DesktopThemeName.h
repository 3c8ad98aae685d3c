#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere {

// The name of the theme the desktop gives GTK applications, where the desktop publishes one.
class DesktopThemeName : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopThemeName() override = default;

    // None where no theme name is published or it cannot be read.
    virtual std::optional<QString> themeName() const = 0;

signals:
    // Emitted only when `themeName()` really changes.
    void themeNameChanged();
};

} // namespace quillmere
