#pragma once

namespace quillmere {

// The renames (and the second names) through which a write puts its file in place, each in the one
// folder at `folder`. Each answers as renameat2 does: 0, or -1 with errno set; a file system
// without exchange or without no-replace says EINVAL, ENOSYS or EOPNOTSUPP. Tests stand in for them
// to put another program's write between the look at the file and the rename, or to take a flag
// away.
class FileRenameCalls {
public:
    virtual ~FileRenameCalls() = default;

    // renameat: `to` is replaced if there.
    virtual int rename(int folder, const char* from, const char* to) = 0;
    // renameat2 with RENAME_NOREPLACE: EEXIST when something is at `to`.
    virtual int renameNoReplace(int folder, const char* from, const char* to) = 0;
    // renameat2 with RENAME_EXCHANGE: the two names trade what they name; ENOENT when one is
    // missing.
    virtual int exchange(int folder, const char* one, const char* other) = 0;
    // linkat, links not followed: a second name `to` for the file at `from`; EEXIST when
    // something is at `to`, EPERM or EOPNOTSUPP where the file system has no hard links.
    virtual int link(int folder, const char* from, const char* to) = 0;
};

} // namespace quillmere
