#include "NotchCore/Support/KeptFileTraits.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FileTraitCalls.h"
#include "NotchCore/Support/Log.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr char posixAccessListName[] = "system.posix_acl_access";

// A list or value whose length is asked first may grow before it is read: it is asked again, a
// few times, and never taken from a buffer shorter than it. The read always gets room for one
// byte at least, so that it reads rather than answers a length. False with errno set.
template <typename Call> bool readGrowing(QByteArray& into, Call call) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = call(nullptr, 0);
        if (length < 0) {
            return false;
        }
        into = QByteArray(std::max<qsizetype>(qsizetype(length), 1), '\0');
        const ssize_t read = call(into.data(), size_t(into.size()));
        if (read < 0 && errno != ERANGE) {
            return false;
        }
        if (read >= 0 && read <= into.size()) {
            into.truncate(read);
            return true;
        }
        // Grown since its length was asked.
    }
    errno = ERANGE;
    return false;
}

// The access list with the owning group's entry emptied: that entry follows the file's group,
// and the group it now names is not the one that held its rights. Named users and groups keep
// theirs, and so does the mask (the upper bound of them). None when the list is not in the form
// the system gives (version 2, then 8 bytes an entry).
std::optional<QByteArray> accessListWithoutOwningGroup(QByteArray list) {
    constexpr qsizetype header = 4;
    constexpr qsizetype entry = 8;
    constexpr unsigned char version = 2;
    constexpr unsigned char owningGroupTag = 0x04;
    if (list.size() < header || (list.size() - header) % entry != 0 ||
        static_cast<unsigned char>(list[0]) != version || list[1] != 0 || list[2] != 0 ||
        list[3] != 0) {
        return std::nullopt;
    }
    for (qsizetype at = header; at < list.size(); at += entry) {
        if (static_cast<unsigned char>(list[at]) == owningGroupTag && list[at + 1] == 0) {
            list[at + 2] = 0; // permissions, two bytes little-endian
            list[at + 3] = 0;
        }
    }
    return list;
}

QString leftOutAttribute(const QByteArray& name, const QString& why) {
    return QStringLiteral("атрибут %1 (%2)").arg(QString::fromUtf8(name), why);
}

} // namespace

KeptFileTraits KeptFileTraits::read(const QByteArray& path, FileTraitCalls& calls) {
    return read(AT_FDCWD, path, path, calls);
}

KeptFileTraits KeptFileTraits::read(int folder, const QByteArray& name, const QByteArray& path,
                                    FileTraitCalls& calls) {
    KeptFileTraits traits;
    traits.path_ = path;
    int descriptor = ::openat(folder, name.constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0 && errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        // A file its owner may write but not read still has traits: a handle that only names
        // it reaches them.
        descriptor = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (descriptor < 0) {
        return traits; // nothing there, or a link put in the file's place since it was followed
    }
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        traits.found_ = true;
        traits.mode_ = info.st_mode & 07777;
        traits.group_ = info.st_gid;
        traits.readAttributes(descriptor, calls);
    }
    ::close(descriptor);
    return traits;
}

void KeptFileTraits::readAttributes(int descriptor, FileTraitCalls& calls) {
    QByteArray names;
    if (!readGrowing(names, [&](char* into, size_t size) {
            return calls.listAttributes(descriptor, into, size);
        })) {
        if (const int error = errno; error != ENOTSUP) {
            unread_ << QStringLiteral("список атрибутов (%1)").arg(FileProblem::systemText(error));
        }
        return; // none on a file system without them
    }
    for (qsizetype at = 0; at < names.size();) {
        const qsizetype end = names.indexOf('\0', at);
        const QByteArray name = names.mid(at, (end < 0 ? names.size() : end) - at);
        at = end < 0 ? names.size() : end + 1;
        if (name.isEmpty()) {
            continue;
        }
        QByteArray value;
        if (readGrowing(value, [&](char* into, size_t size) {
                return calls.readAttribute(descriptor, name.constData(), into, size);
            })) {
            attributes_.append({name, value});
        } else if (const int error = errno; error != ENODATA) { // removed meanwhile
            unread_ << leftOutAttribute(name, FileProblem::systemText(error));
        }
    }
}

bool KeptFileTraits::giveTo(int descriptor, FileTraitCalls& calls) const {
    if (!found_) {
        return true; // a new file: owner-only
    }
    QStringList leftOut = unread_;
    struct stat made {};
    bool groupKept = ::fstat(descriptor, &made) == 0 && made.st_gid == group_;
    if (!groupKept) {
        groupKept = calls.changeGroup(descriptor, group_) == 0;
        if (const int error = errno; !groupKept) {
            leftOut << QStringLiteral("группа %1 (%2): права группы сняты")
                           .arg(group_)
                           .arg(FileProblem::systemText(error));
        }
    }
    // The group the file has now is not the one that held these rights.
    const mode_t mode = groupKept ? mode_ : mode_ & ~mode_t(S_IRWXG | S_ISGID);
    if (::fchmod(descriptor, mode) != 0) {
        return false;
    }
    for (const Attribute& attribute : attributes_) {
        QByteArray value = attribute.value;
        if (!groupKept && attribute.name == posixAccessListName) {
            const std::optional<QByteArray> narrowed = accessListWithoutOwningGroup(value);
            if (!narrowed) {
                leftOut << leftOutAttribute(attribute.name,
                                            QStringLiteral("список доступа не в том виде, "
                                                           "что даёт система"));
                continue;
            }
            value = *narrowed;
        } else if (!groupKept && attribute.name.startsWith("system.")) {
            // Another file system's access list (NFSv4's): its rights for the owning group
            // cannot be told apart here, and the owning group is another one now.
            leftOut << leftOutAttribute(attribute.name,
                                        QStringLiteral("права группы в нём не отделить"));
            continue;
        }
        if (calls.writeAttribute(descriptor, attribute.name.constData(), value.constData(),
                                 size_t(value.size())) != 0) {
            const int error = errno;
            leftOut << leftOutAttribute(attribute.name, FileProblem::systemText(error));
        }
    }
    if (!leftOut.isEmpty()) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Новому файлу %1 не передано от прежнего: %2")
                   .arg(QFile::decodeName(path_), leftOut.join(QStringLiteral("; ")));
    }
    return true;
}

} // namespace quillmere
