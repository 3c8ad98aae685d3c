/*
 * Checks a link before handing it to QDesktopServices. Invalid or scheme-less URLs and missing
 * local files fail at once, http and https go straight through, and any other scheme first goes to
 * the scheme probe. The default probe is an asynchronous xdg-mime query run in a QProcess under a
 * single-shot timer, answering from the event loop. A timeout or a failure to start answers true,
 * which leaves the decision to the desktop. Each path of open calls the optional Done callback
 * once with whether the link was taken.
 */
#include "Quillmere/DesktopWorkspaceOpener.h"

#include "NotchCore/Support/Log.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace quillmere {

namespace {

// An empty Done is allowed on every path, so each result goes through here.
void finish(const WorkspaceOpener::Done& done, bool taken) {
    if (done) {
        done(taken);
    }
}

// QDesktopServices only reports whether it could hand the URL on; a failure logs just the scheme,
// not the whole address.
void openChecked(const QUrl& url, const WorkspaceOpener::Done& done) {
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(Log::app()).noquote()
            << "Рабочий стол не открыл ссылку" << url.scheme().toLower();
        finish(done, false);
        return;
    }
    finish(done, true);
}

} // namespace

// The default opener asks /usr/bin/xdg-mime with the 2500 ms limit.
DesktopWorkspaceOpener::DesktopWorkspaceOpener() : hasHandler_(xdgMime()) {}

DesktopWorkspaceOpener::DesktopWorkspaceOpener(SchemeProbe hasHandler)
    : hasHandler_(std::move(hasHandler)) {}

void DesktopWorkspaceOpener::open(const QUrl& url, Done done) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        qCWarning(Log::app()) << "Ссылка не открылась: адрес неверен";
        finish(done, false);
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (url.isLocalFile()) {
        if (!QFileInfo::exists(url.toLocalFile())) {
            qCWarning(Log::app()) << "Файл не открылся: его нет";
            finish(done, false);
            return;
        }
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // With an empty probe no other scheme can be checked, so the link fails instead of being
        // opened unchecked.
        if (!hasHandler_) {
            qCWarning(Log::app()).noquote() << "Ссылка не открылась: нет программы для" << scheme;
            finish(done, false);
            return;
        }
        // The answer needs nothing of the opener, which may be gone by then.
        hasHandler_(scheme, [url, scheme, done = std::move(done)](bool handled) {
            if (!handled) {
                qCWarning(Log::app()).noquote()
                    << "Ссылка не открылась: нет программы для" << scheme;
                finish(done, false);
                return;
            }
            openChecked(url, done);
        });
        return;
    }
    openChecked(url, done);
}

DesktopWorkspaceOpener::SchemeProbe DesktopWorkspaceOpener::xdgMime(const QString& tool,
                                                                    int limitMs) {
    // The probe captures only the tool path and the limit, so it can be copied and kept apart from
    // any opener.
    return [tool, limitMs](const QString& scheme, std::function<void(bool)> answer) {
        // The scheme becomes part of a MIME type name; anything but a plain scheme is refused.
        static const QRegularExpression plain(QStringLiteral("^[a-z][a-z0-9+.-]*\\z"));
        // For example "mailto" or "web+app" passes, while "a b" or "x/y" answers false without
        // starting a process.
        if (!plain.match(scheme).hasMatch()) {
            answer(false);
            return;
        }
        // With no executable tool nothing can be asked, so the answer is true and the desktop
        // decides.
        if (!QFileInfo(tool).isExecutable()) {
            answer(true);
            return;
        }
        // Parentless; it is freed by deleteLater once answered, and the timer, its child, goes
        // with it.
        auto* query = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys()) {
            if (name.startsWith(QLatin1String("PERL")) || name.startsWith(QLatin1String("NODE_"))) {
                environment.remove(name);
            }
        }
        query->setProcessEnvironment(environment);
        query->setStandardInputFile(QProcess::nullDevice());
        query->setStandardErrorFile(QProcess::nullDevice());
        auto* limit = new QTimer(query);
        limit->setSingleShot(true);
        // The process is marked stopped before the kill, so the finished handler can tell a
        // timeout from a real answer.
        QObject::connect(limit, &QTimer::timeout, query, [query] {
            query->setProperty("stopped", true);
            query->kill();
        });
        // The finished and errorOccurred handlers can both fire for one run; the "answered"
        // property lets only the first reach answer and deleteLater.
        const auto ended = [query, answer = std::move(answer)](bool handled) {
            // Only the first of the end and a failure to start counts.
            if (query->property("answered").toBool()) {
                return;
            }
            query->setProperty("answered", true);
            query->deleteLater();
            answer(handled);
        };
        QObject::connect(query, &QProcess::finished, query,
                         [query, ended](int code, QProcess::ExitStatus status) {
                             // A query stopped by the limit answers true, leaving the question to
                             // the desktop.
                             if (query->property("stopped").toBool()) {
                                 ended(true);
                                 return;
                             }
                             // The answer is one desktop-file name; more than a line is not an
                             // answer.
                             const QByteArray found = query->read(4096).trimmed();
                             ended(status == QProcess::NormalExit && code == 0 && !found.isEmpty());
                         });
        QObject::connect(query, &QProcess::errorOccurred, query,
                         [ended](QProcess::ProcessError error) {
                             // Qt emits finished for crashes and kills but not for a failure to
                             // start, so only that error answers here, with true.
                             if (error == QProcess::FailedToStart) {
                                 ended(true);
                             }
                         });
        // The timer starts before the process, so the limit also covers a slow start.
        limit->start(limitMs);
        query->start(tool,
                     {QStringLiteral("query"), QStringLiteral("default"),
                      QStringLiteral("x-scheme-handler/") + scheme},
                     QIODevice::ReadOnly);
    };
}

} // namespace quillmere
