#pragma once

#include <QString>

namespace quillmere {

// The mirror of the desktop's notification database.
class NotificationService {
public:
    // How the mirror is doing: unavailable (with the reason), idle, running, limited (it reads
    // but misses part of the data) or waiting for access.
    class State {
    public:
        enum class Kind { unavailable, idle, running, limited, needsAccess };

        State() = default;
        static State unavailable(const QString& message) {
            State state(Kind::unavailable);
            state.message_ = message;
            return state;
        }
        static State idle() { return State(Kind::idle); }
        static State running() { return State(Kind::running); }
        static State limited() { return State(Kind::limited); }
        static State needsAccess() { return State(Kind::needsAccess); }

        Kind kind() const { return kind_; }
        // The reason of `unavailable`; empty for the other cases.
        const QString& message() const { return message_; }

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Kind kind) : kind_(kind) {}

        Kind kind_ = Kind::idle;
        QString message_;
    };
};

} // namespace quillmere
