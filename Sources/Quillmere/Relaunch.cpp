#include "Quillmere/Relaunch.h"

#include "NotchCore/Support/Log.h"

#include <QFileInfo>

namespace quillmere {

Relaunch::Relaunch(Starter starter, Quitter quitter)
    : starter_(std::move(starter)), quitter_(std::move(quitter)) {}

QString Relaunch::currentProgram() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

bool Relaunch::request(const QString& program) {
    if (requested_) {
        return true;
    }
    // What can be checked before quitting is checked here, so that a relaunch that cannot work
    // leaves this instance running.
    const QFileInfo file(program);
    if (program.isEmpty() || !file.isFile() || !file.isExecutable()) {
        qCCritical(Log::app()) << "Перезапуск не удался: программа не найдена";
        return false;
    }
    program_ = program;
    requested_ = true;
    if (quitter_) {
        quitter_();
    }
    return true;
}

bool Relaunch::finish() {
    if (!requested_) {
        return false;
    }
    requested_ = false;
    if (!starter_ || !starter_(program_)) {
        qCCritical(Log::app()) << "Перезапуск не удался: программа не запустилась";
        return false;
    }
    return true;
}

} // namespace quillmere
