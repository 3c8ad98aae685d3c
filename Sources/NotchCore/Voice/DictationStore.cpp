#include "NotchCore/Voice/DictationStore.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/MergeById.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace quillmere {

QString DictationStore::supportDirectory() {
    return AppFolders::applicationFolder();
}

DictationStore::DictationStore(const std::optional<QString>& directory, FileAside::Mover mover)
    : mover_(std::move(mover)) {
    const QString folder = directory.value_or(supportDirectory());
    filePath_ = QDir(folder).filePath(QString::fromLatin1(fileName));
    AppFolders::ensurePrivateFolder(folder);
    const FileAside::Contents contents = FileAside::read(filePath_, maxFileBytes);
    switch (contents.found) {
    case FileAside::Found::missing:
        seen_ = FileAside::Stamp{};
        return;
    case FileAside::Found::unopenable:
        // Not damaged, only out of reach: left as it is, and read again before any write.
        unreadableFile_ = filePath_;
        readError_ = contents.errorNumber;
        qCCritical(Log::voice()).noquote()
            << QStringLiteral("История диктовок не открывается (%1) — оставлена на месте")
                   .arg(FileProblem::systemText(readError_));
        return;
    case FileAside::Found::read:
        if (auto decoded = decode(contents.data)) {
            entries_ = base_ = std::move(*decoded);
            seen_ = contents.stamp;
            return;
        }
        break;
    case FileAside::Found::unreadable:
        break;
    }
    unreadableFile_ = filePath_;
    if (setAside()) {
        seen_ = FileAside::Stamp{};
    }
}

bool DictationStore::setAside() {
    QString error;
    const std::optional<QString> target = FileAside::setAside(filePath_, mover_, &error);
    if (!target) {
        qCCritical(Log::voice()).noquote()
            << QStringLiteral("История диктовок не читается и не откладывается: %1").arg(error);
        unreadableFile_ = filePath_;
        seen_.reset();
        return false;
    }
    unreadableFile_ = *target;
    qCCritical(Log::voice()).noquote()
        << QStringLiteral("История диктовок не читается — отложена как %1")
               .arg(QFileInfo(*target).fileName());
    return true;
}

bool DictationStore::catchUp() {
    if (FileAside::isStill(filePath_, seen_)) {
        return true;
    }
    const FileAside::Contents contents = FileAside::read(filePath_, maxFileBytes);
    std::optional<QList<DictationEntry>> theirs;
    if (contents.found == FileAside::Found::missing) {
        theirs.emplace();
    } else if (contents.found == FileAside::Found::read) {
        theirs = decode(contents.data);
    } else if (contents.found == FileAside::Found::unopenable) {
        // Writing now would replace entries the store has never seen.
        unreadableFile_ = filePath_;
        readError_ = contents.errorNumber;
        qCWarning(Log::voice()).noquote()
            << QStringLiteral("История диктовок не записана: %1")
                   .arg(QStringLiteral("the history file cannot be read (%1), so it is not "
                                       "written over")
                            .arg(FileProblem::systemText(readError_)));
        return false;
    }
    if (!theirs) {
        // Damaged: moved first, or nothing is written until it can be (or someone else moves
        // it). What it held is not known, so the list stands as the store has it.
        if (!setAside()) {
            return false;
        }
        theirs = base_;
    } else if (unreadableFile_ == filePath_) {
        // Readable again, or moved away by someone else (where to is not known here). Nothing
        // of it was ever in the list: all of it is new to the store.
        unreadableFile_.reset();
        readError_ = 0;
        base_.clear();
    }
    QList<DictationEntry> joined =
        mergedById(base_, entries_, *theirs, [](const DictationEntry& entry) { return entry.id; });
    std::stable_sort(
        joined.begin(), joined.end(),
        [](const DictationEntry& a, const DictationEntry& b) { return a.date > b.date; });
    if (joined.size() > limit) {
        joined.resize(limit);
    }
    entries_ = keep(joined, budget);
    base_ = *theirs;
    seen_ = contents.found == FileAside::Found::read ? contents.stamp : FileAside::Stamp{};
    return true;
}

bool DictationStore::add(const DictationEntry& entry) {
    QList<DictationEntry> next = insert(entry, entries_, limit, budget);
    if (next == entries_) {
        return false;
    }
    entries_ = std::move(next);
    save();
    return true;
}

void DictationStore::remove(const QUuid& id) {
    const qsizetype removed =
        entries_.removeIf([&](const DictationEntry& entry) { return entry.id == id; });
    if (removed > 0) {
        save();
    }
}

void DictationStore::clear() {
    entries_.clear();
    // Entries another instance added since this one last looked stay: they were never shown here.
    save();
}

void DictationStore::save() {
    if (!catchUp()) {
        return;
    }
    if (entries_.isEmpty()) {
        if (SafeFileWriter::remove(filePath_).ok) {
            base_.clear();
            seen_ = FileAside::stampOf(filePath_);
        }
        return;
    }
    // A failure leaves the old file and the list in memory as it is; the next change writes again.
    const QByteArray data = encode(entries_);
    const SafeFileWriter::Result written = SafeFileWriter::write(filePath_, data);
    if (!written.ok) {
        qCWarning(Log::voice()).noquote()
            << QStringLiteral("История диктовок не записана: %1").arg(written.error);
        return;
    }
    base_ = entries_;
    // Another version, written in between, is read and joined next time.
    seen_ = FileAside::stampOfWritten(filePath_, data.size());
}

QList<DictationEntry> DictationStore::insert(const DictationEntry& entry,
                                             const QList<DictationEntry>& list, int limit,
                                             qsizetype budget) {
    if (entry.text.trimmed().isEmpty()) {
        return list;
    }
    QList<DictationEntry> next;
    next.reserve(list.size() + 1);
    next.append(entry);
    for (const DictationEntry& old : list) {
        if (old.id != entry.id) {
            next.append(old);
        }
    }
    if (next.size() > limit) {
        next.resize(std::max(limit, 0));
    }
    return keep(next, budget);
}

QList<DictationEntry> DictationStore::keep(const QList<DictationEntry>& list, qsizetype budget) {
    if (list.isEmpty()) {
        return {};
    }
    QList<DictationEntry> kept{list.first()};
    qsizetype total = 0;
    for (qsizetype i = 1; i < list.size(); ++i) {
        const qsizetype bytes = size(list[i]);
        if (total + bytes <= budget) {
            total += bytes;
            kept.append(list[i]);
        }
    }
    return kept;
}

qsizetype DictationStore::size(const DictationEntry& entry) {
    return entry.text.toUtf8().size();
}

qsizetype DictationStore::totalBytes(const QList<DictationEntry>& list) {
    qsizetype total = 0;
    for (const DictationEntry& entry : list) {
        total += size(entry);
    }
    return total;
}

QByteArray DictationStore::encode(const QList<DictationEntry>& list) {
    QJsonArray array;
    for (const DictationEntry& entry : list) {
        array.append(QJsonObject{
            {QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("text"), entry.text},
            {QStringLiteral("date"), entry.date},
            {QStringLiteral("engine"), entry.engine},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<DictationEntry>> DictationStore::decode(const QByteArray& data) {
    QJsonParseError error{};
    // A byte that is not UTF-8 costs its character, not the whole history.
    const QJsonDocument document = QJsonDocument::fromJson(Utf8::repaired(data), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<DictationEntry> list;
    const QJsonArray array = document.array();
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        const QJsonValue date = object.value(QStringLiteral("date"));
        const QJsonValue engine = object.value(QStringLiteral("engine"));
        if (!id.isString() || !text.isString() || !date.isDouble() || !engine.isString()) {
            return std::nullopt;
        }
        const QUuid uuid = QUuid::fromString(id.toString());
        // Only the plain 36-character form names an entry.
        if (id.toString().size() != 36 ||
            (uuid.isNull() &&
             id.toString() != QStringLiteral("00000000-0000-0000-0000-000000000000"))) {
            return std::nullopt;
        }
        list.append(DictationEntry{uuid, text.toString(), date.toDouble(), engine.toString()});
    }
    return list;
}

} // namespace quillmere
