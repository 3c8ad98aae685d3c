#include "NotchCore/System/SystemAppearanceControl.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

SystemAppearanceControl::SystemAppearanceControl(std::function<bool()> fallback,
                                                 ColorSchemeSetting setting)
    : fallback_(std::move(fallback)), setting_(std::move(setting)) {}

bool SystemAppearanceControl::isDark() const {
    if (const std::optional<QString> stored = setting_.value()) {
        return *stored == QLatin1String("prefer-dark");
    }
    return fallback_ ? fallback_() : false;
}

bool SystemAppearanceControl::toggle() const {
    QString error;
    if (setting_.write(!isDark(), &error)) {
        return true;
    }
    qCCritical(Log::system()).noquote() << "Тема не переключилась:" << error;
    return false;
}

} // namespace quillmere
