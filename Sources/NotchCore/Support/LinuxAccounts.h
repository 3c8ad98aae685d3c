#pragma once

#include "NotchCore/Support/Accounts.h"

namespace quillmere {

// The system's databases through the name service (files, and LDAP or the like where configured).
// The users are enumerated only when a folder the user's group may write in is judged; where the
// service does not enumerate, only the users it lists are known.
class LinuxAccounts final : public Accounts {
public:
    std::optional<User> user(uid_t uid) const override;
    std::optional<QList<QByteArray>> members(gid_t group) const override;
    QList<uid_t> primaryMembers(gid_t group) const override;
};

} // namespace quillmere
