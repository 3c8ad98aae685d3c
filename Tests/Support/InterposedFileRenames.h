#pragma once

// The system's renames, with another program's step ordered right before a write's first rename
// (the moment between a store's look at the file and its write), and with the flags a file
// system may lack taken away.
#include "NotchCore/Support/LinuxFileRenameCalls.h"

#include <cerrno>
#include <functional>
#include <utility>

namespace quillmere::test {

class InterposedFileRenames : public FileRenameCalls {
public:
    // Runs once, right before the next call, whatever that call is.
    std::function<void()> before;
    // Run right before and right after each exchange that goes through (a crash test ends the
    // process there).
    std::function<void()> beforeExchange;
    std::function<void()> afterExchange;
    // Run right after each plain rename and each second name a link gives that go through.
    std::function<void()> afterRename;
    std::function<void()> afterLink;
    // What exchange and no-replace renames answer, as a file system without them does (0: they
    // work); and what links answer, as one without hard links does.
    int refusal = 0;
    int linkRefusal = 0;

    int rename(int folder, const char* from, const char* to) override {
        step();
        const int result = system_.rename(folder, from, to);
        if (result == 0 && afterRename) {
            afterRename();
        }
        return result;
    }
    int renameNoReplace(int folder, const char* from, const char* to) override {
        step();
        return refused() ? -1 : system_.renameNoReplace(folder, from, to);
    }
    int link(int folder, const char* from, const char* to) override {
        step();
        if (linkRefusal != 0) {
            errno = linkRefusal;
            return -1;
        }
        const int result = system_.link(folder, from, to);
        if (result == 0 && afterLink) {
            afterLink();
        }
        return result;
    }
    int exchange(int folder, const char* one, const char* other) override {
        step();
        if (refused()) {
            return -1;
        }
        if (beforeExchange) {
            beforeExchange();
        }
        const int result = system_.exchange(folder, one, other);
        if (result == 0 && afterExchange) {
            afterExchange();
        }
        return result;
    }

private:
    void step() {
        if (before) {
            std::exchange(before, {})();
        }
    }
    bool refused() const {
        errno = refusal;
        return refusal != 0;
    }

    LinuxFileRenameCalls system_;
};

} // namespace quillmere::test
