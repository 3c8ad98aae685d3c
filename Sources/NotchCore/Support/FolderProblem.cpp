/*
 * Turns a folder that could not be made or used into one plain-language cause for the user.
 * `reason` first walks the folders above the program's own base folder through FolderTrust, then
 * looks at the base and each folder below it down to the one that failed. At each step `problemAt`
 * lstat()s the name and builds a FolderTrust::Finding, and `problemOf` puts that finding into
 * localised words. Only when no step finds a fault does the cause fall back to FileProblem::reason
 * for the system's error number.
 */
#include "NotchCore/Support/FolderProblem.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Paths are kept as the file system's bytes; QFile::decodeName turns them into text only for the
// message.
QString folderText(const QByteArray& path) {
    return QFile::decodeName(path);
}

// The plain cause of a fault FolderTrust found, or nothing when it is not about the way.
QString problemOf(const FolderTrust::Finding& finding) {
    using Fault = FolderTrust::Fault;
    // An othersFolder finding has three wordings: the folder itself (no link), a link straight to
    // the other user's folder (`at` equals `target`), or a link whose target lies inside the other
    // user's folder `at`.
    switch (finding.fault) {
    case Fault::othersFolder:
        if (finding.link.isEmpty()) {
            return L10n::format(QStringLiteral("folder.problem.others"),
                                QStringLiteral("папка %1 принадлежит другому пользователю"),
                                {folderText(finding.at)});
        }
        if (finding.at == finding.target) {
            return L10n::format(QStringLiteral("folder.problem.linkToOthers"),
                                QStringLiteral("папка %1 — ссылка на %2, папку другого "
                                               "пользователя"),
                                {folderText(finding.link), folderText(finding.target)});
        }
        return L10n::format(
            QStringLiteral("folder.problem.linkIntoOthers"),
            QStringLiteral("папка %1 — ссылка на %2 в папке %3 другого "
                           "пользователя"),
            {folderText(finding.link), folderText(finding.target), folderText(finding.at)});
    case Fault::openFolder:
        if (finding.link.isEmpty()) {
            return L10n::format(QStringLiteral("folder.problem.open"),
                                QStringLiteral("в папку %1 могут писать другие пользователи"),
                                {folderText(finding.at)});
        }
        return L10n::format(
            QStringLiteral("folder.problem.linkIntoOpen"),
            QStringLiteral("папка %1 — ссылка на %2, а в папку %3 могут писать "
                           "другие пользователи"),
            {folderText(finding.link), folderText(finding.target), folderText(finding.at)});
    case Fault::othersFile:
        return L10n::format(QStringLiteral("file.problem.others"),
                            QStringLiteral("файл %1 принадлежит другому пользователю"),
                            {folderText(finding.at)});
    case Fault::othersLink:
        return L10n::format(QStringLiteral("folder.problem.othersLink"),
                            QStringLiteral("папка %1 — ссылка другого пользователя"),
                            {folderText(finding.at)});
    case Fault::linkLoop:
        return L10n::format(QStringLiteral("folder.problem.linkLoop"),
                            QStringLiteral("папка %1 — ссылка, которая ведёт по кругу"),
                            {folderText(finding.at)});
    case Fault::linkMissing:
        return L10n::format(QStringLiteral("folder.problem.linkMissing"),
                            QStringLiteral("папка %1 — ссылка на %2, которой нет"),
                            {folderText(finding.at), folderText(finding.target)});
    // These faults are not about the way, so the empty result lets the caller go on to the next
    // check or to the error number.
    case Fault::none:
    case Fault::notFolder:
    case Fault::system:
        break;
    }
    return {};
}

// The plain cause for one of the program's own folders, or nothing when it is in order: it must
// be the user's, and a link of the user's must lead to a folder of theirs in a folder they may
// trust.
QString problemAt(const QString& path) {
    // A name that lstat() cannot see is not blamed here; the walk goes on and the error number may
    // speak for it.
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0) {
        return {};
    }
    FolderTrust::Finding finding;
    finding.at = native;
    if (S_ISLNK(named.st_mode)) {
        // Any owner other than the effective user counts, root included.
        if (named.st_uid != ::geteuid()) {
            finding.fault = FolderTrust::Fault::othersLink;
            return problemOf(finding);
        }
        struct stat info {};
        // The target as QFileInfo reports it, used only in the words; the walk below uses realpath
        // instead.
        const QByteArray shownTarget = QFile::encodeName(QFileInfo(path).symLinkTarget());
        if (::stat(native.constData(), &info) != 0) {
            const int error = errno;
            // ELOOP means links that go round, while ENOENT or ENOTDIR mean the target is gone.
            // Any other error becomes `system`, which problemOf leaves unworded.
            finding.fault = error == ELOOP                        ? FolderTrust::Fault::linkLoop
                            : error == ENOENT || error == ENOTDIR ? FolderTrust::Fault::linkMissing
                                                                  : FolderTrust::Fault::system;
            finding.target = shownTarget;
            return problemOf(finding);
        }
        // The real target path, with every link resolved, so the folder that actually holds it can
        // be walked.
        char* real = ::realpath(native.constData(), nullptr);
        if (!real) {
            return {};
        }
        const QByteArray target(real);
        std::free(real);
        if (info.st_uid != ::geteuid()) {
            // Here `at` and `target` are both the shown target, so problemOf takes the "link to
            // another user's folder" wording: link /home/u/q pointing to /srv/x owned by another
            // uid gives "папка /home/u/q — ссылка на /srv/x…".
            finding = {FolderTrust::Fault::othersFolder, shownTarget, native, shownTarget, EPERM};
            return problemOf(finding);
        }
        // The folders above the real target are walked as FolderTrust::above does. Setting `link`
        // and `target` afterwards makes an othersFolder or openFolder finding there read as "a
        // link into" that folder.
        finding = FolderTrust::above(FolderTrust::parentOf(target));
        finding.link = native;
        finding.target = target;
        return problemOf(finding);
    }
    // A plain folder of another user is a fault; a file or the user's own folder passes on.
    if (S_ISDIR(named.st_mode) && named.st_uid != ::geteuid()) {
        finding.fault = FolderTrust::Fault::othersFolder;
        return problemOf(finding);
    }
    return {};
}

} // namespace

QString FolderProblem::describe(const FolderTrust::Finding& finding) {
    return problemOf(finding);
}

// With no own base folder for `folder`, `path` is the cleaned folder itself and `below` stays
// empty.
QString FolderProblem::reason(const QString& folder, int errorNumber) {
    const QString clean = QDir::cleanPath(folder);
    const QString base = OwnFolders::baseOf(clean);
    QString path = base.isEmpty() ? clean : base;
    // The folders above, from the home down, as they were checked before any was used.
    const QString way =
        problemOf(FolderTrust::walk(FolderTrust::parentOf(QFile::encodeName(path)), false));
    if (!way.isEmpty()) {
        return way;
    }
    const QStringList below =
        base.isEmpty() ? QStringList()
                       : clean.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Checks the base first, then each deeper name. For base "/h/.q" and folder "/h/.q/a/b",
    // `below` is ["a","b"] and the checks run on /h/.q, /h/.q/a and /h/.q/a/b before the loop
    // stops.
    for (qsizetype i = 0;; ++i) {
        const QString found = problemAt(path);
        if (!found.isEmpty()) {
            return found;
        }
        if (i >= below.size()) {
            break;
        }
        path += QLatin1Char('/') + below.at(i);
    }
    return FileProblem::reason(errorNumber);
}

} // namespace quillmere
