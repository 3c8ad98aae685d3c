#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Starts the application when the user logs in, through a login item, and reports its state.
// Only the program itself can be its login item: a test runner or another host is unsupported.
class LaunchAtLogin {
public:
    // What a change of the login item came to.
    class Result {
    public:
        enum class Kind { ok, needsApproval, failed };

        static Result ok() { return Result(Kind::ok, {}); }
        static Result needsApproval() { return Result(Kind::needsApproval, {}); }
        static Result failed(const QString& message) { return Result(Kind::failed, message); }

        Kind kind() const { return kind_; }
        // The user-readable message of a failure; empty otherwise.
        const QString& message() const { return message_; }

        friend bool operator==(const Result&, const Result&) = default;

    private:
        Result(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
        Kind kind_;
        QString message_;
    };

    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // The platform's login item of the program. Failures come back as a message.
    class Service {
    public:
        virtual ~Service() = default;
        virtual Status status() const = 0;
        virtual std::optional<QString> registerItem() = 0;   // the error, if any
        virtual std::optional<QString> unregisterItem() = 0; // the error, if any
        // Opens the desktop's list of login items; false where there is none.
        virtual bool openSettings() = 0;
    };

    // Where the login item lives and whether this process may have one.
    struct Context {
        bool isSupported = false;
        Service* service = nullptr;
    };

    // This process: supported when it is the application's own program.
    static Context current();

    static bool isSupported() { return current().isSupported; }
    static bool isRegistered(Status status);
    static bool isRegistered() { return isRegistered(current()); }
    static bool isRegistered(const Context& context);
    static bool needsApproval() { return needsApproval(current()); }
    static bool needsApproval(const Context& context);
    static Result set(bool enabled) { return set(enabled, current()); }
    static Result set(bool enabled, const Context& context);
    static void openSystemSettings();
};

} // namespace quillmere
