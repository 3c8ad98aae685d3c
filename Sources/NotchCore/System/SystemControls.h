#pragma once

#include "NotchCore/System/AudioOutput.h"
#include "NotchCore/System/BluetoothAccess.h"
#include "NotchCore/System/SystemBridge.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace quillmere {

class Clock;

// The model behind the control page's sliders and switches: brightness, the keyboard light,
// Bluetooth power, keep-awake, the theme, the output list, the lock and display sleep. While the
// sound server is gone the output list keeps what it last listed and nothing is selected. It
// reaches the machine only through its bridge. A user's change shows at once and is kept against
// slower readings for a moment (1.5 s for the two brightness levels while dragging, 3 s after a
// Bluetooth switch), so a slider does not jump back while the machine catches up. Main thread
// only.
class SystemControls final : public QObject {
    Q_OBJECT

public:
    static constexpr double brightnessHold = 1.5;
    static constexpr double bluetoothSettle = 3.0;

    // Without a clock, the system's. Reads the given bridge once (the output list stays empty
    // until `refreshOutputs`). Without a bridge, the live one, set up and first read by the
    // first `refresh` or other use, so that creating the model touches nothing of the machine.
    explicit SystemControls(std::unique_ptr<SystemBridge> bridge = nullptr,
                            const Clock* clock = nullptr, QObject* parent = nullptr);
    ~SystemControls() override;

    SystemBridge& bridge() const;
    // The clock the holds run on; `clock` must outlive the model.
    void setClock(const Clock& clock) { clock_ = &clock; }

    const std::optional<float>& displayBrightness() const { return displayBrightness_; }
    const std::optional<float>& keyboardBrightness() const { return keyboardBrightness_; }
    bool isBluetoothOn() const { return isBluetoothOn_; }
    bool isCaffeineOn() const { return isCaffeineOn_; }
    bool isDark() const { return isDark_; }
    const QList<AudioOutput>& outputs() const { return outputs_; }
    // Whether the sound server answered at the last reading.
    bool isSoundAvailable() const { return isSoundAvailable_; }
    BluetoothAccess bluetoothAccess() const { return bluetoothAccess_; }

    bool isDisplayBrightnessAvailable() const { return displayBrightness_.has_value(); }
    bool isKeyboardBrightnessAvailable() const { return keyboardBrightness_.has_value(); }
    bool isBluetoothAvailable() const { return bluetoothAccess_ == BluetoothAccess::ready; }
    // Asks the bridge each time.
    bool canLock() const { return bridge().canLock(); }
    // The name of the first default output, if any.
    std::optional<QString> currentOutputName() const;

    // Reads the machine again, keeping the values a hold still covers. Never touches the
    // output list.
    void refresh();
    void refreshOutputs();

    // `committed` is false while the user drags and true when the drag ends.
    void setDisplayBrightness(float level, bool committed);
    void setKeyboardBrightness(float level, bool committed);

    void requestBluetoothAccess();
    // A refusal leaves the shown state as it was.
    void toggleBluetooth();
    // Asks the machine for the other keep-awake state. The shown state changes when the machine
    // grants it; `caffeineRefused` tells the page when it refuses or does not answer. A toggle
    // while the machine still decides is ignored.
    void toggleCaffeine();
    // Whether a keep-awake request waits for the machine's answer.
    bool isCaffeineAsking() const { return caffeineAsking_; }
    // Ends keep-awake, also one still being asked for.
    void stopCaffeine();
    // Asks the machine for the other look. The shown look changes when the machine switched;
    // `appearanceRefused` tells the page when it did not. A toggle while the machine still works
    // on one is ignored.
    void toggleAppearance();
    // Whether a look switch waits for the machine's answer.
    bool isAppearanceSwitching() const { return appearanceSwitching_; }
    bool lockScreen();
    bool sleepDisplay();
    void selectOutput(std::uint32_t id);

signals:
    void displayBrightnessChanged();
    void keyboardBrightnessChanged();
    void isBluetoothOnChanged();
    void isCaffeineOnChanged();
    void caffeineRefused();
    void appearanceRefused();
    void isDarkChanged();
    void outputsChanged();
    void isSoundAvailableChanged();
    void bluetoothAccessChanged();

private:
    double now() const;
    // Reads a level unless its hold still runs.
    void refreshLevel(std::optional<double>& holdUntil, std::optional<float>& field,
                      std::optional<float> (SystemBridge::*read)() const,
                      void (SystemControls::*changed)());
    void setLevel(float level, bool committed, std::optional<double>& holdUntil,
                  std::optional<float>& field, bool (SystemBridge::*write)(float),
                  void (SystemControls::*changed)());
    void setCaffeine(bool on);
    template <typename T> void assign(T& field, const T& value, void (SystemControls::*changed)());

    mutable std::unique_ptr<SystemBridge> bridge_;
    const Clock* clock_;
    std::optional<float> displayBrightness_;
    std::optional<float> keyboardBrightness_;
    bool isBluetoothOn_ = false;
    bool isCaffeineOn_ = false;
    bool caffeineAsking_ = false;
    // Numbers the keep-awake requests, so that only the last one's answer counts.
    int caffeineRequests_ = 0;
    bool isDark_ = false;
    bool appearanceSwitching_ = false;
    QList<AudioOutput> outputs_;
    bool isSoundAvailable_ = true;
    // On the clock's monotonic scale, so a change of the wall clock neither ends nor stretches
    // a hold.
    std::optional<double> displayHoldUntil_;
    std::optional<double> keyboardHoldUntil_;
    std::optional<double> bluetoothSettleUntil_;
    BluetoothAccess bluetoothAccess_ = BluetoothAccess::unavailable;
};

} // namespace quillmere
