#include "NotchCore/Support/PathWalk.h"

#include "NotchCore/Support/Accounts.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// As many links as the kernel follows in one lookup before it gives up.
constexpr int walkLinkLimit = 40;

QByteArray walkChild(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool walkLiesIn(const QByteArray& path, const QByteArray& folder) {
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// The names of a path as the kernel takes them: empty names and "." change nothing; ".." stays,
// since it goes up from wherever the names before it led.
QList<QByteArray> walkNames(const QByteArray& path) {
    QList<QByteArray> names;
    for (const QByteArray& name : path.split('/')) {
        if (!name.isEmpty() && name != ".") {
            names.append(name);
        }
    }
    return names;
}

QByteArray walkRealPath(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (!real) {
        return {};
    }
    QByteArray resolved(real);
    std::free(real);
    return resolved;
}

// A link being followed: the link, where it leads (for people), and how many names were still
// to walk when its own were put before them.
struct WalkedLink {
    QByteArray link;
    QByteArray target;
    qsizetype rest = 0;
};

class PathWalker {
public:
    PathWalker(PathWalk::Last last, bool make, const Accounts& accounts)
        : last_(last), make_(make), accounts_(accounts), user_(::geteuid()),
          home_(FolderTrust::home()), realHome_(walkRealPath(home_)) {}

    PathWalk::Outcome run(const QByteArray& path);

private:
    bool startAt(const QList<QByteArray>& names);
    bool judgeFolder(const struct stat& info, const QByteArray& at);
    // Judges the folder `held` holds, named `at` for people.
    bool judgeHeld(const HeldFolder& held, const QByteArray& at);
    // Enters the folder `name` of the folder held now, without following a link.
    bool enter(const QByteArray& name, const QByteArray& at);
    bool goUp();
    bool followLink(const QByteArray& at, const struct stat& info, bool isLast, int& links);
    bool missingFolder(const QByteArray& at);
    bool fail(FolderTrust::Fault fault, const QByteArray& at, int errorNumber,
              uid_t owner = uid_t(-1));
    void push(const QList<QByteArray>& names);

    const PathWalk::Last last_;
    const bool make_;
    const Accounts& accounts_;
    const uid_t user_;
    const QByteArray home_;
    const QByteArray realHome_;

    PathWalk::Outcome outcome_;
    QList<QByteArray> pending_; // the next name last
    QList<WalkedLink> links_;   // the links whose names are being walked, innermost last
    QByteArray current_;        // the real folder reached
    HeldFolder held_;           // ... held open
    QByteArray base_;           // the folder the judged way starts from (the home or the root)
};

void PathWalker::push(const QList<QByteArray>& names) {
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        pending_.append(*name);
    }
}

bool PathWalker::fail(FolderTrust::Fault fault, const QByteArray& at, int errorNumber,
                      uid_t owner) {
    FolderTrust::Finding& finding = outcome_.finding;
    finding.fault = fault;
    finding.at = at;
    finding.errorNumber = errorNumber;
    finding.owner = owner;
    if (!links_.isEmpty()) {
        finding.link = links_.last().link;
        finding.target = links_.last().target;
    }
    return false;
}

bool PathWalker::judgeFolder(const struct stat& info, const QByteArray& at) {
    if (!S_ISDIR(info.st_mode)) {
        return fail(FolderTrust::Fault::notFolder, at, ENOTDIR);
    }
    if (FolderTrust::trusted(info, FolderTrust::accessListOf(held_.descriptor()), accounts_)) {
        return true;
    }
    const bool owned = info.st_uid == user_ || info.st_uid == 0;
    return fail(owned ? FolderTrust::Fault::openFolder : FolderTrust::Fault::othersFolder, at,
                EPERM, info.st_uid);
}

// Where the names start: the home, as it is, for a path in it (by its name or its real path);
// else the root.
bool PathWalker::startAt(const QList<QByteArray>& names) {
    for (const QByteArray& home : {home_, realHome_}) {
        const QList<QByteArray> homeNames = walkNames(home);
        if (home.isEmpty() || homeNames.isEmpty() || names.size() < homeNames.size() ||
            names.mid(0, homeNames.size()) != homeNames || realHome_.isEmpty()) {
            continue;
        }
        // The home as it is: a home that is a link is followed.
        HeldFolder held = HeldFolder::open(AT_FDCWD, home_.constData(), true);
        if (!held) {
            continue;
        }
        held_ = held;
        if (!judgeHeld(held_, home_)) {
            return false;
        }
        current_ = realHome_;
        base_ = realHome_;
        push(names.mid(homeNames.size()));
        return true;
    }
    held_ = HeldFolder::open(AT_FDCWD, "/", true);
    if (!held_) {
        return fail(FolderTrust::Fault::system, "/", errno);
    }
    if (!judgeHeld(held_, "/")) {
        return false;
    }
    current_ = "/";
    base_ = "/";
    push(names);
    return true;
}

bool PathWalker::judgeHeld(const HeldFolder& held, const QByteArray& at) {
    struct stat info {};
    if (::fstat(held.descriptor(), &info) != 0) {
        return fail(FolderTrust::Fault::system, at, errno);
    }
    return judgeFolder(info, at);
}

bool PathWalker::enter(const QByteArray& name, const QByteArray& at) {
    HeldFolder next = HeldFolder::open(held_.descriptor(), name.constData(), false);
    if (!next) {
        // Something else than the folder looked at a moment ago stands there now.
        const int error = errno;
        return fail(error == ENOTDIR || error == ELOOP ? FolderTrust::Fault::notFolder
                                                       : FolderTrust::Fault::system,
                    at, error == ELOOP ? ENOTDIR : error);
    }
    held_ = next;
    return judgeHeld(held_, at);
}

// ".." from the folder reached. Above the home, the folders up from the root are judged too.
bool PathWalker::goUp() {
    current_ = FolderTrust::parentOf(current_);
    if (walkLiesIn(current_, base_)) {
        held_ = HeldFolder::open(held_.descriptor(), "..", false);
        return held_ ? true : fail(FolderTrust::Fault::system, current_, errno);
    }
    base_ = "/";
    held_ = HeldFolder::open(AT_FDCWD, "/", true);
    if (!held_) {
        return fail(FolderTrust::Fault::system, "/", errno);
    }
    QByteArray at = "/";
    for (const QByteArray& name : walkNames(current_)) {
        at = walkChild(at, name);
        if (!enter(name, at)) {
            return false;
        }
    }
    return true;
}

bool PathWalker::followLink(const QByteArray& at, const struct stat& info, bool isLast,
                            int& links) {
    if (info.st_uid != user_ && info.st_uid != 0) {
        return fail(FolderTrust::Fault::othersLink, at, EPERM, info.st_uid);
    }
    if (++links > walkLinkLimit) {
        return fail(FolderTrust::Fault::linkLoop, at, ELOOP);
    }
    QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    const QByteArray name = at.mid(at.lastIndexOf('/') + 1);
    const ssize_t length =
        ::readlinkat(held_.descriptor(), name.constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size()) {
        return fail(FolderTrust::Fault::system, at, length < 0 ? errno : ENAMETOOLONG);
    }
    target.truncate(length);
    if (target.isEmpty()) {
        return fail(FolderTrust::Fault::linkMissing, at, ENOENT);
    }
    if (isLast && !outcome_.lastLinked) {
        outcome_.lastLinked = true;
        outcome_.lastLink = at;
    }
    const bool absolute = target.startsWith('/');
    links_.append(
        {at, FolderTrust::clean(absolute ? target : walkChild(current_, target)), pending_.size()});
    if (absolute) {
        return startAt(walkNames(target));
    }
    push(walkNames(target));
    return true;
}

// A folder on the way is not there. Through a link, that is the link's fault: nothing is made
// where a link leads to nothing. Otherwise it is made when asked; else the walk ends in order.
bool PathWalker::missingFolder(const QByteArray& at) {
    if (!links_.isEmpty() && last_ == PathWalk::Last::folder) {
        return fail(FolderTrust::Fault::linkMissing, links_.last().link, ENOENT);
    }
    if (!make_ || !links_.isEmpty()) {
        outcome_.missing = at;
        if (!links_.isEmpty()) {
            outcome_.missingLink = links_.last().link;
            outcome_.missingTarget = links_.last().target;
        }
        QByteArray resolved = at;
        for (auto name = pending_.crbegin(); name != pending_.crend(); ++name) {
            resolved = walkChild(resolved, *name);
        }
        outcome_.resolved = resolved;
        return false;
    }
    const QByteArray name = at.mid(at.lastIndexOf('/') + 1);
    if (::mkdirat(held_.descriptor(), name.constData(), 0755) != 0 && errno != EEXIST) {
        return fail(FolderTrust::Fault::system, at, errno);
    }
    return true;
}

PathWalk::Outcome PathWalker::run(const QByteArray& path) {
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        char* here = ::getcwd(nullptr, 0);
        absolute.prepend(QByteArray(here ? here : "") + '/');
        std::free(here);
    }
    if (!startAt(walkNames(absolute))) {
        return outcome_;
    }
    int links = 0;
    while (!pending_.isEmpty()) {
        while (!links_.isEmpty() && pending_.size() <= links_.last().rest) {
            links_.removeLast(); // its names are walked
        }
        const QByteArray name = pending_.takeLast();
        const bool isLast = pending_.isEmpty();
        if (name == "..") {
            if (!goUp()) {
                return outcome_;
            }
            continue;
        }
        const QByteArray next = walkChild(current_, name);
        const int here = held_.descriptor();
        struct stat info {};
        if (::fstatat(here, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error != ENOENT) {
                fail(FolderTrust::Fault::system, next, error);
                return outcome_;
            }
            if (isLast && last_ == PathWalk::Last::file) {
                outcome_.resolved = next; // where the file will be made
                outcome_.folder = held_;
                outcome_.lastName = name;
                return outcome_;
            }
            if (!missingFolder(next)) {
                return outcome_;
            }
            if (::fstatat(here, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(FolderTrust::Fault::system, next, errno);
                return outcome_;
            }
        }
        if (S_ISLNK(info.st_mode)) {
            if (!followLink(next, info, isLast, links)) {
                return outcome_;
            }
            continue;
        }
        if (isLast && last_ == PathWalk::Last::file) {
            outcome_.resolved = next;
            outcome_.lastExists = true;
            outcome_.last = info;
            outcome_.folder = held_;
            outcome_.lastName = name;
            return outcome_;
        }
        if (!S_ISDIR(info.st_mode)) {
            fail(FolderTrust::Fault::notFolder, next, ENOTDIR);
            return outcome_;
        }
        if (!enter(name, next)) {
            return outcome_;
        }
        current_ = next;
    }
    // The names ended in a folder (the root, "..", a link to a folder's "..").
    outcome_.resolved = current_;
    outcome_.folder = held_;
    if (last_ == PathWalk::Last::file && ::fstat(held_.descriptor(), &outcome_.last) == 0) {
        outcome_.lastExists = true;
    }
    return outcome_;
}

} // namespace

PathWalk::Outcome PathWalk::walk(const QByteArray& path, Last last, bool make,
                                 const Accounts& accounts) {
    return PathWalker(last, make, accounts).run(path);
}

} // namespace quillmere
