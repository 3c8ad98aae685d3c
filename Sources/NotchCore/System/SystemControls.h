#pragma once

#include "NotchCore/System/SystemBridge.h"

#include <QObject>

#include <memory>

namespace quillmere {

// The control page's switches that act on the machine itself rather than through a service
// (keep-awake). It reaches the machine only through its bridge and shows the bridge's answers.
// Main thread only.
class SystemControls final : public QObject {
    Q_OBJECT

public:
    // Without a bridge, the live one. Reads the machine once.
    explicit SystemControls(std::unique_ptr<SystemBridge> bridge = nullptr,
                            QObject* parent = nullptr);
    ~SystemControls() override;

    SystemBridge& bridge() const { return *bridge_; }
    bool isCaffeineOn() const { return isCaffeineOn_; }

    // Reads the machine again.
    void refresh();
    // Takes or releases keep-awake; a refusal leaves the shown state as it was.
    void toggleCaffeine();

signals:
    void isCaffeineOnChanged();

private:
    void setIsCaffeineOn(bool value);

    std::unique_ptr<SystemBridge> bridge_;
    bool isCaffeineOn_ = false;
};

} // namespace quillmere
