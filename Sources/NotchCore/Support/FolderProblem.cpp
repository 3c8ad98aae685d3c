#include "NotchCore/Support/FolderProblem.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The plain cause for one name on the way, or nothing when that name is in order.
QString problemAt(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0) {
        return {};
    }
    if (S_ISLNK(named.st_mode)) {
        const QString target = QFileInfo(path).symLinkTarget();
        if (named.st_uid != ::geteuid()) {
            return L10n::format(QStringLiteral("folder.problem.othersLink"),
                                QStringLiteral("папка %1 — ссылка другого пользователя"), {path});
        }
        struct stat info {};
        if (::stat(native.constData(), &info) != 0) {
            if (errno == ELOOP) {
                return L10n::format(QStringLiteral("folder.problem.linkLoop"),
                                    QStringLiteral("папка %1 — ссылка, которая ведёт по кругу"),
                                    {path});
            }
            if (errno == ENOENT || errno == ENOTDIR) {
                return L10n::format(QStringLiteral("folder.problem.linkMissing"),
                                    QStringLiteral("папка %1 — ссылка на %2, которой нет"),
                                    {path, target});
            }
            return {};
        }
        if (info.st_uid != ::geteuid()) {
            return L10n::format(QStringLiteral("folder.problem.linkToOthers"),
                                QStringLiteral("папка %1 — ссылка на %2, папку другого "
                                               "пользователя"),
                                {path, target});
        }
        return {};
    }
    if (S_ISDIR(named.st_mode) && named.st_uid != ::geteuid()) {
        return L10n::format(QStringLiteral("folder.problem.others"),
                            QStringLiteral("папка %1 принадлежит другому пользователю"), {path});
    }
    return {};
}

} // namespace

QString FolderProblem::reason(const QString& folder, int errorNumber) {
    const QString clean = QDir::cleanPath(folder);
    const QString base = OwnFolders::baseOf(clean);
    QString path = base.isEmpty() ? clean : base;
    const QStringList below =
        base.isEmpty() ? QStringList()
                       : clean.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
