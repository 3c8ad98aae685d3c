/*
 * Stands in for the platform login item: tests set the current status, the status after a
 * registration and the errors each call returns, then read how often status, registration and
 * removal were asked for. A failing call returns its error before touching the status.
 */
#pragma once

#include "NotchCore/System/LaunchAtLogin.h"

namespace quillmere::test {

// A login item whose answers the test sets, counting every question.
class FakeLoginItem final : public LaunchAtLogin::Service {
public:
    LaunchAtLogin::Status status() const override {
        ++statusReads;
        return currentStatus;
    }
    std::optional<QString> registerItem() override {
        ++registrations;
        if (registerError) {
            return registerError;
        }
        currentStatus = statusAfterRegister;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override {
        ++unregistrations;
        if (unregisterError) {
            return unregisterError;
        }
        currentStatus = LaunchAtLogin::Status::notRegistered;
        return std::nullopt;
    }
    bool openSettings() override { return false; }

    // The context keeps a pointer to this fake, so the fake must outlive every context it hands
    // out.
    LaunchAtLogin::Context context(bool supported = true) { return {supported, this}; }

    LaunchAtLogin::Status currentStatus = LaunchAtLogin::Status::notRegistered;
    LaunchAtLogin::Status statusAfterRegister = LaunchAtLogin::Status::enabled;
    std::optional<QString> registerError;
    std::optional<QString> unregisterError;
    // Mutable because status() is const yet still counts each read.
    mutable int statusReads = 0;
    int registrations = 0;
    int unregistrations = 0;
};

} // namespace quillmere::test
