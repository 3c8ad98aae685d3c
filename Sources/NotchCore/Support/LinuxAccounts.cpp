#include "NotchCore/Support/LinuxAccounts.h"

#include <QByteArray>

#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <vector>

namespace quillmere {

namespace {

// setpwent/getpwent_r share one position in the whole process: one enumeration at a time.
std::mutex& enumerationLock() {
    static std::mutex lock;
    return lock;
}

// Whether a user other than `user` has `group` as their primary group.
bool othersHavePrimaryGroup(gid_t group, uid_t user) {
    const std::lock_guard hold(enumerationLock());
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    bool shared = false;
    ::setpwent();
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        if (entry.pw_gid == group && entry.pw_uid != user) {
            shared = true;
            break;
        }
    }
    ::endpwent();
    return shared;
}

} // namespace

bool LinuxAccounts::isPrivateGroup(gid_t group, uid_t user) const {
    std::vector<char> buffer(16384);
    passwd owner{};
    passwd* ownerFound = nullptr;
    if (::getpwuid_r(user, &owner, buffer.data(), buffer.size(), &ownerFound) != 0 || !ownerFound ||
        owner.pw_gid != group) {
        return false;
    }
    const QByteArray name(owner.pw_name);
    std::vector<char> groupBuffer(16384);
    struct group entry {};
    struct group* groupFound = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 ||
        !groupFound) {
        return false;
    }
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (name != *member) {
            return false;
        }
    }
    return !othersHavePrimaryGroup(group, user);
}

} // namespace quillmere
