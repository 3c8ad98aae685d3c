#include "NotchCore/Voice/DictationStore.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/MergeById.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/Utf8.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace quillmere {

QString DictationStore::supportDirectory() {
    return AppFolders::applicationFolder();
}

DictationStore::DictationStore(const std::optional<QString>& directory, FileAside::Mover mover,
                               Scheduler* scheduler, FileRenameCalls* renames)
    : file_(QDir(directory.value_or(supportDirectory())).filePath(QString::fromLatin1(fileName)),
            maxFileBytes, std::move(mover), Log::voice(),
            {QStringLiteral("История диктовок не читается — отложена как %1"),
             QStringLiteral("История диктовок не читается и не откладывается: %1"),
             QStringLiteral("История диктовок не читается (%1) — оставлена на месте, поверх неё "
                            "ничего не пишется")}),
      retry_(scheduler) {
    AppFolders::ensurePrivateFolder(directory.value_or(supportDirectory()));
    const FileAside::Contents contents = FileAside::read(file_.path(), maxFileBytes);
    std::optional<QList<DictationEntry>> decoded;
    if (contents.found == FileAside::Found::read) {
        decoded = decode(contents.data);
    }
    if (file_.start(contents, decoded.has_value())) {
        entries_ = base_ = std::move(*decoded);
    }
    file_.renames = renames;
    // Another program's versions that a write replaced and could not join before the program
    // ended: joined now, with nothing known of what they grew from, so every entry and every
    // text stays.
    bool tookKept = false;
    for (const SafeFileWriter::Kept& kept : file_.keptVersions()) {
        QList<DictationEntry> theirs;
        if (file_.takeKept(kept, [&theirs](const QByteArray& data) {
                std::optional<QList<DictationEntry>> entries = decode(data);
                if (entries) {
                    theirs = std::move(*entries);
                }
                return entries.has_value();
            })) {
            join({}, theirs);
            tookKept = true;
        }
    }
    if (tookKept) {
        save();
    }
}

std::optional<UnreadableFile> DictationStore::unreadable() const {
    if (!file_.unreadableFile) {
        return std::nullopt;
    }
    return UnreadableFile{*file_.unreadableFile, *file_.unreadableFile != file_.path(),
                          file_.readError};
}

std::optional<DictationStore::Failed> DictationStore::catchUp() {
    QList<DictationEntry> theirs;
    const FileCatchUp::Finding found = file_.look([&theirs](const QByteArray& data) {
        std::optional<QList<DictationEntry>> decoded = decode(data);
        if (decoded) {
            theirs = std::move(*decoded);
        }
        return decoded.has_value();
    });
    if (found.step == FileCatchUp::Step::unchanged) {
        return std::nullopt;
    }
    if (found.blocks()) {
        return Failed{{found.errorNumber, FileProblem::Subject::file, file_.path()}, found.why};
    }
    FileCatchUp::prepareJoin(found.step, base_, theirs);
    join(base_, theirs);
    base_ = theirs;
    file_.joined();
    return std::nullopt;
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

void DictationStore::retry() {
    if (unsaved_) {
        save();
    }
}

bool DictationStore::save() {
    bool wrote = false;
    if (const std::optional<Failed> failed = write(wrote)) {
        unsaved_ = failed->failure;
        // Retries that fail for the same cause are not logged again.
        if (loggedFailure_ != failed->why) {
            loggedFailure_ = failed->why;
            qCWarning(Log::voice()).noquote()
                << QStringLiteral("История диктовок не записана: %1").arg(failed->why);
        }
        // The list in memory keeps what was not written; the store itself tries again.
        retry_.schedule([this] {
            retry();
            if (whenRetried_) {
                whenRetried_();
            }
        });
        return false;
    }
    if (unsaved_ && wrote) {
        qCInfo(Log::voice()) << "История диктовок снова записана на диск";
    }
    unsaved_.reset();
    loggedFailure_.reset();
    retry_.stop();
    return true;
}

std::optional<DictationStore::Failed> DictationStore::write(bool& wrote) {
    // A version another program puts in place meanwhile is taken in and the joined list written
    // again; one that keeps coming for every round leaves the history unsaved, for the retry.
    constexpr int rounds = 4;
    for (int round = 1;; ++round) {
        if (std::optional<Failed> blocked = catchUp()) {
            // Nothing of this store's in the list nor in the file's version it knows (all cleared
            // while the file was out of reach): nothing waits, and the file keeps what it holds.
            if (entries_.isEmpty() && base_.isEmpty()) {
                return std::nullopt;
            }
            return blocked;
        }
        const QList<DictationEntry> written = entries_;
        const SafeFileWriter::Result result =
            entries_.isEmpty() ? file_.clear(encode({})) : file_.write(encode(entries_));
        // Replaced, and so in no file now: joined against the version this write expected.
        bool replaced = false;
        if (result.replaced) {
            QList<DictationEntry> theirs;
            replaced = file_.takeKept(*result.replaced, [&theirs](const QByteArray& data) {
                std::optional<QList<DictationEntry>> decoded = decode(data);
                if (decoded) {
                    theirs = std::move(*decoded);
                }
                return decoded.has_value();
            });
            if (replaced) {
                join(base_, theirs);
            }
        }
        if (!result.ok) {
            if (result.changed && round < rounds) {
                continue;
            }
            return Failed{
                {result.changed ? EAGAIN : result.errorNumber, result.subject, file_.path()},
                result.error};
        }
        base_ = written;
        wrote = true;
        if (replaced && round < rounds) {
            continue;
        }
        if (replaced) {
            return Failed{{EAGAIN, FileProblem::Subject::file, file_.path()},
                          L10n::format(QStringLiteral("file.write.changed"),
                                       QStringLiteral("%1 изменился, пока его записывали"),
                                       {file_.path()})};
        }
        file_.dropJoined();
        return std::nullopt;
    }
}

void DictationStore::join(const QList<DictationEntry>& base, const QList<DictationEntry>& theirs) {
    const auto idOf = [](const DictationEntry& entry) { return entry.id; };
    // The program itself never changes a text; where both sides hold different texts for one
    // entry, another program or a hand edit changed one, and nothing tells which is newer: theirs
    // stays beside ours as an entry of its own, with its own date.
    QList<DictationEntry> joined = withIdsApart(
        mergedById(base, entries_, theirs, idOf,
                   [](const DictationEntry&, const DictationEntry& other, const DictationEntry*) {
                       return std::optional<DictationEntry>(apart(other));
                   }),
        idOf, [](const DictationEntry& a, const DictationEntry& b) { return a.text == b.text; },
        apart);
    std::stable_sort(
        joined.begin(), joined.end(),
        [](const DictationEntry& a, const DictationEntry& b) { return a.date > b.date; });
    if (joined.size() > limit) {
        joined.resize(limit);
    }
    entries_ = keep(joined, budget);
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
    return withIdsApart(
        list, [](const DictationEntry& entry) { return entry.id; },
        [](const DictationEntry& a, const DictationEntry& b) { return a.text == b.text; }, apart);
}

DictationEntry DictationStore::apart(const DictationEntry& entry) {
    // The same new id whoever makes the copy, so two instances that join one file keep one copy.
    DictationEntry copy = entry;
    copy.id = QUuid::createUuidV5(entry.id, entry.text.toUtf8());
    return copy;
}

} // namespace quillmere
