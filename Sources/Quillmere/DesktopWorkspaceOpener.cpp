#include "Quillmere/DesktopWorkspaceOpener.h"

#include "NotchCore/Support/Log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace quillmere {

DesktopWorkspaceOpener::DesktopWorkspaceOpener(SchemeProbe hasHandler)
    : hasHandler_(std::move(hasHandler)) {}

bool DesktopWorkspaceOpener::open(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        qCWarning(Log::app()) << "Ссылка не открылась: адрес неверен";
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (url.isLocalFile()) {
        if (!QFileInfo::exists(url.toLocalFile())) {
            qCWarning(Log::app()) << "Файл не открылся: его нет";
            return false;
        }
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        if (!hasHandler_ || !hasHandler_(scheme)) {
            qCWarning(Log::app()).noquote() << "Ссылка не открылась: нет программы для" << scheme;
            return false;
        }
    }
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(Log::app()).noquote() << "Рабочий стол не открыл ссылку" << scheme;
        return false;
    }
    return true;
}

bool DesktopWorkspaceOpener::registeredHandler(const QString& scheme) {
    // The scheme becomes part of a MIME type name; anything but a plain scheme is refused.
    static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9+.-]*\\z"));
    if (!plain.match(scheme).hasMatch()) {
        return false;
    }
    static const QString tool = QStringLiteral("/usr/bin/xdg-mime");
    if (!QFileInfo(tool).isExecutable()) {
        return true;
    }
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("PERL")) || name.startsWith(QLatin1String("NODE_"))) {
            environment.remove(name);
        }
    }
    query.setProcessEnvironment(environment);
    query.setStandardInputFile(QProcess::nullDevice());
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(tool,
                {QStringLiteral("query"), QStringLiteral("default"),
                 QStringLiteral("x-scheme-handler/") + scheme},
                QIODevice::ReadOnly);
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(500);
        return true;
    }
    // The answer is one desktop-file name; more than a line is not an answer.
    const QByteArray answer = query.read(4096).trimmed();
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 && !answer.isEmpty();
}

} // namespace quillmere
