#include "NotchCore/Support/FileProblem.h"

#include "NotchCore/Support/L10n.h"

#include <cerrno>
#include <cstring>

namespace quillmere {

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

} // namespace quillmere
