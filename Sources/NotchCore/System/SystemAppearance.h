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

    // Asks the desktop again after a change it does not announce: the program's own theme switch
    // writing the desktop's setting where no portal passes that on. Nothing by default.
    virtual void recheck() {}

signals:
    // Emitted only when `isDark()` really changes.
    void isDarkChanged();
};

} // namespace quillmere
