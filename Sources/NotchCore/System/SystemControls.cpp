#include "NotchCore/System/SystemControls.h"

#include "NotchCore/System/LiveSystemBridge.h"

namespace quillmere {

SystemControls::SystemControls(std::unique_ptr<SystemBridge> bridge, QObject* parent)
    : QObject(parent), bridge_(bridge ? std::move(bridge) : std::make_unique<LiveSystemBridge>()) {
    refresh();
}

SystemControls::~SystemControls() = default;

void SystemControls::refresh() {
    setIsCaffeineOn(bridge_->isCaffeineOn());
}

void SystemControls::toggleCaffeine() {
    const bool target = !isCaffeineOn_;
    if (bridge_->setCaffeine(target)) {
        setIsCaffeineOn(target);
    }
}

void SystemControls::setIsCaffeineOn(bool value) {
    if (isCaffeineOn_ == value) {
        return;
    }
    isCaffeineOn_ = value;
    emit isCaffeineOnChanged();
}

} // namespace quillmere
