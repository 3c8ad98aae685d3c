#include "NotchCore/Support/FileProblem.h"

#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"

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

// What is wrong, looked at now, with the way from the file's name to the file, as the program
// walks it: a link of someone else's, a folder on the way that is not the user's to trust, links
// that go round, someone else's file, a link into a folder that is not there. A link to nothing
// is no fault: the file is made where it leads.
std::optional<QString> linkProblem(const QString& path) {
    const LinuxAccounts accounts;
    const PathWalk::Outcome way =
        PathWalk::walk(QFile::encodeName(path), PathWalk::Last::file, false, accounts);
    const FolderTrust::Finding& finding = way.finding;
    const auto text = [](const QByteArray& native) { return shown(QFile::decodeName(native)); };
    // The file's own link: named as the file, with where it leads.
    const bool ownLink = way.lastLinked && finding.link == way.lastLink;
    switch (finding.fault) {
    case FolderTrust::Fault::none:
        break;
    case FolderTrust::Fault::linkLoop:
        if (!way.lastLinked) {
            return std::nullopt; // a folder on the way goes round: the folder's cause names it
        }
        return L10n::format(QStringLiteral("file.problem.linkLoop"),
                            QStringLiteral("ссылки на файл %1 ведут по кругу"), {shown(path)});
    case FolderTrust::Fault::othersLink:
        if (finding.at != FolderTrust::clean(QFile::encodeName(path))) {
            // A link on the way, not the file's own name: the file is what the user knows.
            return L10n::format(QStringLiteral("file.problem.throughOthersLink"),
                                QStringLiteral("путь к файлу %1 идёт через ссылку %2 другого "
                                               "пользователя"),
                                {shown(path), text(finding.at)});
        }
        return L10n::format(QStringLiteral("file.problem.othersLink"),
                            QStringLiteral("ссылка %1 принадлежит другому пользователю"),
                            {text(finding.at)});
    case FolderTrust::Fault::othersFolder:
        if (ownLink) {
            return L10n::format(QStringLiteral("file.problem.linkIntoOthers"),
                                QStringLiteral("файл %1 — ссылка на %2 в папке %3 другого "
                                               "пользователя"),
                                {shown(path), text(finding.target), text(finding.at)});
        }
        return FolderProblem::describe(finding);
    case FolderTrust::Fault::openFolder:
        if (ownLink) {
            return L10n::format(QStringLiteral("file.problem.linkIntoOpen"),
                                QStringLiteral("файл %1 — ссылка на %2, а в папку %3 могут "
                                               "писать другие пользователи"),
                                {shown(path), text(finding.target), text(finding.at)});
        }
        return FolderProblem::describe(finding);
    case FolderTrust::Fault::othersFile:
    case FolderTrust::Fault::linkMissing:
        return FolderProblem::describe(finding);
    case FolderTrust::Fault::notFolder:
    case FolderTrust::Fault::system:
        return std::nullopt;
    }
    if (way.lastExists && way.last.st_uid != geteuid()) {
        if (way.lastLinked) {
            return L10n::format(QStringLiteral("file.problem.linkToOthers"),
                                QStringLiteral("файл %1 — ссылка на %2, файл другого пользователя"),
                                {shown(path), text(way.resolved)});
        }
        return L10n::format(QStringLiteral("file.problem.others"),
                            QStringLiteral("файл %1 принадлежит другому пользователю"),
                            {shown(path)});
    }
    if (!way.missing.isEmpty() && !way.missingLink.isEmpty()) {
        if (way.lastLinked && way.missingLink == way.lastLink) {
            return L10n::format(QStringLiteral("file.problem.linkIntoMissing"),
                                QStringLiteral("файл %1 — ссылка на %2, а папки %3 нет"),
                                {shown(path), text(way.missingTarget), text(way.missing)});
        }
        FolderTrust::Finding missing;
        missing.fault = FolderTrust::Fault::linkMissing;
        missing.at = way.missingLink;
        missing.target = way.missingTarget;
        return FolderProblem::describe(missing);
    }
    return std::nullopt;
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

std::optional<QString> FileProblem::readWayCause(int readError, const QString& path) {
    if (path.isEmpty() || (readError != EPERM && readError != EACCES && readError != ELOOP)) {
        return std::nullopt;
    }
    if (std::optional<QString> link = linkCause(path)) {
        return link;
    }
    // The folder on the way: a link that goes round, or one of someone else's. Where the folder
    // is in order, the read's own words follow.
    QString folder = FolderProblem::reason(QFileInfo(path).absolutePath(), readError);
    if (folder != reason(readError)) {
        return folder;
    }
    return std::nullopt;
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
            const QString folder =
                FolderProblem::reason(QFileInfo(failure.path).absolutePath(), number);
            if (folder != reason(number)) {
                return folder;
            }
        }
        // Else the way on to the file, links in the middle included.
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
