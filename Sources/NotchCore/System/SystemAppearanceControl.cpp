#include "NotchCore/System/SystemAppearanceControl.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

SystemAppearanceControl::SystemAppearanceControl(std::function<bool()> isDark,
                                                 ColorSchemeSetting setting)
    : isDark_(std::move(isDark)), setting_(std::move(setting)) {}

bool SystemAppearanceControl::toggle() const {
    QString error;
    if (setting_.write(!isDark(), &error)) {
        return true;
    }
    qCCritical(Log::system()).noquote() << "Тема не переключилась:" << error;
    return false;
}

} // namespace quillmere
