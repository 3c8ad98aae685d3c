#pragma once

#include "NotchCore/System/PowerInfo.h"
#include "NotchCore/System/PowerSource.h"

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Reports the internal battery as a PowerInfo each time the power sources change. Main thread
// only.
class PowerService {
public:
    explicit PowerService(std::unique_ptr<PowerSource> source);
    ~PowerService();
    PowerService(const PowerService&) = delete;
    PowerService& operator=(const PowerService&) = delete;

    std::function<void(const PowerInfo&)> onChange;

    // Listens and reports once; nothing when already started.
    void start();
    // Reads and reports at once.
    void refresh();
    void stop();
    bool isStarted() const { return started_; }

    // The current battery record, or none.
    std::optional<PowerInfo> read() const;
    static PowerInfo convert(const PowerSource::Battery& battery);

private:
    std::unique_ptr<PowerSource> source_;
    bool started_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by the notification
};

} // namespace quillmere
