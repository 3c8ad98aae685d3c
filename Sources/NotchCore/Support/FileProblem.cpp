#include "NotchCore/Support/FileProblem.h"

#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/L10n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// A path as the user reads it: the home folder as "~".
QString shown(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::homePath();
    return clean.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + clean.mid(home.size())
                                                     : clean;
}

// What is wrong with the folder a linked file lies in (`end`, where the links from `path` end):
// another user's, or one others may write in, on the way from the home or the root.
std::optional<QString> linkedFolderProblem(const QString& path, const QByteArray& end) {
    const QByteArray parent = FolderTrust::parentOf(end);
    const FolderTrust::Finding finding = FolderTrust::above(parent);
    char* real = realpath(parent.constData(), nullptr);
    const QByteArray folderName = real ? QByteArray(real) : parent;
    std::free(real);
    const QString target =
        shown(QFile::decodeName((folderName.endsWith('/') ? folderName : folderName + '/') +
                                end.mid(end.lastIndexOf('/') + 1)));
    const QString folder = shown(QFile::decodeName(finding.at));
    if (finding.fault == FolderTrust::Fault::othersFolder) {
        return L10n::format(QStringLiteral("file.problem.linkIntoOthers"),
                            QStringLiteral("файл %1 — ссылка на %2 в папке %3 другого "
                                           "пользователя"),
                            {shown(path), target, folder});
    }
    if (finding.fault == FolderTrust::Fault::openFolder) {
        return L10n::format(QStringLiteral("file.problem.linkIntoOpen"),
                            QStringLiteral("файл %1 — ссылка на %2, а в папку %3 могут писать "
                                           "другие пользователи"),
                            {shown(path), target, folder});
    }
    return std::nullopt;
}

// What is wrong, looked at now, with the links from the file's name to the file, as the program
// follows them: a link of someone else's, a link to someone else's file, links that go round. A
// link to nothing is no fault: the file is made where it leads.
std::optional<QString> linkProblem(const QString& path) {
    constexpr int linkLimit = 40;
    const QString loop =
        L10n::format(QStringLiteral("file.problem.linkLoop"),
                     QStringLiteral("ссылки на файл %1 ведут по кругу"), {shown(path)});
    QByteArray current = QFile::encodeName(path);
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(current.constData(), &info) != 0) {
            if (errno == ELOOP && links > 0) {
                return loop;
            }
            return links > 0 ? linkedFolderProblem(path, current) : std::nullopt;
        }
        if (S_ISLNK(info.st_mode) && info.st_uid != geteuid()) {
            return L10n::format(QStringLiteral("file.problem.othersLink"),
                                QStringLiteral("ссылка %1 принадлежит другому пользователю"),
                                {shown(QFile::decodeName(current))});
        }
        if (links > 0 && info.st_uid != geteuid()) {
            return L10n::format(QStringLiteral("file.problem.linkToOthers"),
                                QStringLiteral("файл %1 — ссылка на %2, файл другого пользователя"),
                                {shown(path), shown(QFile::decodeName(current))});
        }
        if (info.st_uid != geteuid()) {
            return L10n::format(QStringLiteral("file.problem.others"),
                                QStringLiteral("файл %1 принадлежит другому пользователю"),
                                {shown(path)});
        }
        if (!S_ISLNK(info.st_mode)) {
            return links > 0 ? linkedFolderProblem(path, current) : std::nullopt;
        }
        if (links == linkLimit) {
            return loop;
        }
        QByteArray target(PATH_MAX + 1, '\0');
        const ssize_t length = readlink(current.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size()) {
            return std::nullopt;
        }
        target.truncate(length);
        if (!target.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        current = target;
    }
}

} // namespace

FileProblem::Cause FileProblem::causeOf(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return Cause::none;
    case ENOSPC:
    case EDQUOT:
        return Cause::noRoom;
    case EACCES:
    case EPERM:
        return Cause::noPermission;
    case EROFS:
        return Cause::readOnly;
    case ENOTDIR:
        return Cause::notFolder;
    default:
        return Cause::other;
    }
}

QString FileProblem::systemText(int errorNumber) {
    if (errorNumber == 0) {
        return QStringLiteral("no error number");
    }
    // strerror_r's GNU form may return a static text instead of filling the buffer.
    char buffer[256] = {};
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    const QString words = QString::fromLocal8Bit(text ? text : "");
    if (words.isEmpty() || words.startsWith(QLatin1String("Unknown error"))) {
        const char* name = strerrorname_np(errorNumber);
        return name ? QString::fromLatin1(name) : QStringLiteral("error %1").arg(errorNumber);
    }
    return words;
}

QString FileProblem::reason(int errorNumber) {
    switch (causeOf(errorNumber)) {
    case Cause::none:
        return L10n::text(QStringLiteral("file.problem.unknown"),
                          QStringLiteral("файл не удалось записать"));
    case Cause::noRoom:
        return L10n::text(QStringLiteral("file.problem.noRoom"),
                          QStringLiteral("на диске нет места"));
    case Cause::noPermission:
        return L10n::text(QStringLiteral("file.problem.noPermission"),
                          QStringLiteral("нет прав на запись в папку"));
    case Cause::readOnly:
        return L10n::text(QStringLiteral("file.problem.readOnly"),
                          QStringLiteral("диск доступен только для чтения"));
    case Cause::notFolder:
        return L10n::text(QStringLiteral("file.problem.notFolder"),
                          QStringLiteral("на месте папки лежит файл"));
    case Cause::other:
        break;
    }
    return systemText(errorNumber);
}

std::optional<QString> FileProblem::linkCause(const QString& path) {
    return linkProblem(path);
}

QString FileProblem::reason(const Failure& failure) {
    const int number = failure.errorNumber;
    const bool aboutTheWay = number == EPERM || number == EACCES || number == ELOOP ||
                             number == ENOENT || number == ENOTDIR;
    if (!failure.path.isEmpty() && aboutTheWay) {
        if (failure.subject == Subject::folder) {
            // A folder that is a link to nothing, or round, or someone else's, says so.
            return FolderProblem::reason(QFileInfo(failure.path).absolutePath(), number);
        }
        if (auto problem = linkProblem(failure.path)) {
            return *problem;
        }
    }
    if (failure.subject == Subject::file && causeOf(number) == Cause::noPermission) {
        return L10n::text(QStringLiteral("file.problem.noPermission.file"),
                          QStringLiteral("нет прав на запись в файл"));
    }
    return reason(number);
}

} // namespace quillmere
