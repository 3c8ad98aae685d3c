#pragma once

#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/PowerSource.h"

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Reports the internal battery as a PowerInfo each time the power sources change, and none when
// the daemon knows no battery (a desktop, or the battery taken out). A daemon that does not answer
// reports nothing: what was known stays. Main thread only.
class PowerService {
public:
    explicit PowerService(std::unique_ptr<PowerSource> source);
    ~PowerService();
    PowerService(const PowerService&) = delete;
    PowerService& operator=(const PowerService&) = delete;

    std::function<void(const std::optional<PowerInfo>&)> onChange;

    // Listens and reports once; nothing when already started.
    void start();
    // Reports the source's latest reading at once.
    void refresh();
    void stop();
    bool isStarted() const { return started_; }

    static PowerInfo convert(const PowerSource::Battery& battery);

private:
    std::unique_ptr<PowerSource> source_;
    bool started_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by the notification
};

} // namespace quillmere
