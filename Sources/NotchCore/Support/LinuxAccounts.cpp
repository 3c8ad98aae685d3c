/*
 * Looks up users and groups through the C library's reentrant name-service calls, each with its
 * own buffer. `user` and `members` read a single entry. `primaryMembers` walks the whole user
 * database under a process-wide lock.
 */
#include "NotchCore/Support/LinuxAccounts.h"

#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <vector>

namespace quillmere {

namespace {

// setpwent and getpwent_r share one position in the whole process: one enumeration at a time.
std::mutex& accountsEnumerationLock() {
    static std::mutex lock;
    return lock;
}

// An entry longer than this makes the call fail with ERANGE. `user` and `members` then report
// none, and `primaryMembers` stops there with the users found so far.
constexpr size_t accountsBufferSize = 16384;

} // namespace

std::optional<Accounts::User> LinuxAccounts::user(uid_t uid) const {
    std::vector<char> buffer(accountsBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    // A nonzero result is an error; zero with a null `found` means no such user.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return User{QByteArray(entry.pw_name), entry.pw_gid};
}

std::optional<QList<QByteArray>> LinuxAccounts::members(gid_t group) const {
    std::vector<char> buffer(accountsBufferSize);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    QList<QByteArray> names;
    // `gr_mem` lists only the group's supplementary members; users whose primary group it is are
    // found by `primaryMembers`.
    for (char** member = entry.gr_mem; member && *member; ++member) {
        names.append(QByteArray(*member));
    }
    return names;
}

QList<uid_t> LinuxAccounts::primaryMembers(gid_t group) const {
    const std::lock_guard hold(accountsEnumerationLock());
    std::vector<char> buffer(accountsBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    QList<uid_t> users;
    ::setpwent();
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (entry.pw_gid == group) {
            users.append(entry.pw_uid);
        }
    }
    ::endpwent();
    return users;
}

} // namespace quillmere
