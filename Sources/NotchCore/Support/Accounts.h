#pragma once

#include <sys/types.h>

namespace quillmere {

// Who holds a group: the password and group databases, as far as the trust in a folder needs
// them. Tests stand in for them to give the user a group shared with users that do not exist
// here.
class Accounts {
public:
    virtual ~Accounts() = default;

    // Whether `group` holds `user` alone: it is the user's primary group, it names no other
    // member, and no other user has it as their primary group (members by primary group are not
    // listed in the group database).
    virtual bool isPrivateGroup(gid_t group, uid_t user) const = 0;
};

} // namespace quillmere
