/*
 * Lists the files written through the safe writer and finds where that writer would leave
 * temporary files for each. Those leftovers are removed only when the caller holds the data lock,
 * and the count is logged.
 */
#include "Quillmere/StartSweep.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"
#include "NotchCore/Voice/DictationStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillmere {

QStringList StartSweep::writtenFiles() {
    const QDir data(AppFolders::applicationFolder());
    return {data.filePath(QStringLiteral("notes.json")),
            data.filePath(QString::fromLatin1(DictationStore::fileName)),
            SettingsDefaultsStore::defaultFileName(),
            AutostartLoginItem::forRunningProgram().entryPath()};
}

QList<QByteArray> StartSweep::temporaryPlaces(const QString& path) {
    // Checked and followed as the writer checks and follows; where the writer refuses, it makes
    // no temporary file, and nothing is removed in a folder that is not the user's to trust.
    const QByteArray named = FolderTrust::clean(QFile::encodeName(path));
    // A true result from the walk is taken as refusal: the path then yields no places at all.
    if (FolderTrust::walk(FolderTrust::parentOf(named), false)) {
        return {};
    }
    QList<QByteArray> places{named};
    const FileAside::Followed followed = FileAside::follow(path);
    // The link's target is added only when following it succeeded and it names another place, so
    // the same place is not listed twice.
    if (followed.errorNumber == 0 && followed.linked && !places.contains(followed.native)) {
        places.append(followed.native);
    }
    return places;
}

int StartSweep::run(bool dataHeld, const QStringList& files) {
    // Without the data lock nothing is removed, and zero is returned.
    if (!dataHeld) {
        return 0;
    }
    int removed = 0;
    for (const QString& file : files) {
        for (const QByteArray& place : temporaryPlaces(file)) {
            removed += SafeFileWriter::removeLeftovers(place);
        }
    }
    // Logged only when something was removed.
    if (removed > 0) {
        qCInfo(Log::app()) << "Удалены временные файлы прерванных записей:" << removed;
    }
    return removed;
}

} // namespace quillmere
