#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace quillmere {

// The password and group databases, as far as the trust in a folder needs them. Tests stand in
// for them to give the user a group shared with users that do not exist here.
class Accounts {
public:
    virtual ~Accounts() = default;

    struct User {
        QByteArray name;
        gid_t primaryGroup = 0;
    };

    // The user's entry; none when the database has none.
    virtual std::optional<User> user(uid_t uid) const = 0;
    // The names the group's entry lists as members (not those who have it as their primary
    // group); none when there is no such group.
    virtual std::optional<QList<QByteArray>> members(gid_t group) const = 0;
    // The users whose primary group `group` is.
    virtual QList<uid_t> primaryMembers(gid_t group) const = 0;

    // A user as people know them: the login name where the database has one, else the number.
    QString nameOf(uid_t uid) const {
        const std::optional<User> entry = user(uid);
        return entry ? QString::fromLocal8Bit(entry->name) : QString::number(qulonglong(uid));
    }
};

} // namespace quillmere
