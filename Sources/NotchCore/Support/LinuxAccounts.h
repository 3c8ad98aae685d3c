#pragma once

#include "NotchCore/Support/Accounts.h"

namespace quillmere {

// The system's databases through the name service (files, and LDAP or the like where configured).
// The users are enumerated for a group-writable folder only; where enumeration is switched off,
// only the users the service lists are known.
class LinuxAccounts final : public Accounts {
public:
    bool isPrivateGroup(gid_t group, uid_t user) const override;
};

} // namespace quillmere
