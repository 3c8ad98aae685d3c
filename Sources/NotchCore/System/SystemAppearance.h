#pragma once

#include <QObject>

namespace quillmere {

// Whether the desktop asks applications for a dark look. The application copies the flag into
// its appearance settings at start and on every change.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemAppearance() override = default;

    virtual bool isDark() const = 0;

signals:
    // Emitted only when `isDark()` really changes.
    void isDarkChanged();
};

} // namespace quillmere
