#pragma once

#include "NotchCore/Support/Accounts.h"

#include <QHash>

namespace quillmere::test {

// Password and group databases held in memory: users and groups that exist only in the test.
class FakeAccounts final : public Accounts {
public:
    struct Entry {
        uid_t uid = 0;
        QByteArray name;
        gid_t primaryGroup = 0;
    };
    QList<Entry> users;
    QHash<gid_t, QList<QByteArray>> groups; // the names each group's entry lists

    std::optional<User> user(uid_t uid) const override {
        for (const Entry& entry : users) {
            if (entry.uid == uid) {
                return User{entry.name, entry.primaryGroup};
            }
        }
        return std::nullopt;
    }

    std::optional<QList<QByteArray>> members(gid_t group) const override {
        const auto found = groups.constFind(group);
        if (found == groups.constEnd()) {
            return std::nullopt;
        }
        return *found;
    }

    QList<uid_t> primaryMembers(gid_t group) const override {
        QList<uid_t> found;
        for (const Entry& entry : users) {
            if (entry.primaryGroup == group) {
                found.append(entry.uid);
            }
        }
        return found;
    }
};

} // namespace quillmere::test
