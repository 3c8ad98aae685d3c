#include "Quillmere/StartSweep.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"
#include "NotchCore/Voice/DictationStore.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere {

QStringList StartSweep::writtenFiles() {
    const QDir data(AppFolders::applicationFolder());
    return {data.filePath(QStringLiteral("notes.json")),
            data.filePath(QString::fromLatin1(DictationStore::fileName)),
            SettingsDefaultsStore::defaultFileName(),
            AutostartLoginItem::forRunningProgram().entryPath()};
}

QStringList StartSweep::temporaryPlaces(const QString& path) {
    QStringList places{QFileInfo(path).absoluteFilePath()};
    // Followed as the writer follows it; where the writer refuses (another's link or file, a
    // loop), it makes no temporary file.
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.errorNumber == 0 && followed.linked && !places.contains(followed.path)) {
        places.append(followed.path);
    }
    return places;
}

int StartSweep::run(bool dataHeld, const QStringList& files) {
    if (!dataHeld) {
        return 0;
    }
    int removed = 0;
    for (const QString& file : files) {
        for (const QString& place : temporaryPlaces(file)) {
            removed += SafeFileWriter::removeLeftovers(place);
        }
    }
    if (removed > 0) {
        qCInfo(Log::app()) << "Удалены временные файлы прерванных записей:" << removed;
    }
    return removed;
}

} // namespace quillmere
