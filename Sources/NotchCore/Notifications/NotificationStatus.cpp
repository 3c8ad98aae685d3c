/*
 * Turns the notification service's state into what the settings show: an icon name, a tone, a
 * sentence and a trailing flag that only the needsAccess case sets. waitingMessage builds the
 * sentence of `waiting` from the rows held, the rows dropped and the errno the write met. It names
 * another user's lock, a folder that takes no new names or a read-only file where it can.
 * clearedMessage words the notice of what was removed from the database's folder. focusHold says
 * when the focus option has to warn instead of taking effect. Every sentence goes through L10n by
 * key with a default text, whose %1, %2… take the listed values in order.
 */
#include "NotchCore/Notifications/NotificationStatus.h"

#include "NotchCore/Notifications/LockHolders.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LinuxAccounts.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillmere {

namespace {

// One icon shared by every warning case here and by focusHold.
const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");

// Whether the folder, the user's own by now (else its owner is named), takes no new names from
// its owner: the write or search right taken away, or the folder made immutable. Looked at as it
// is, whatever rights the asking process has beyond its owner's.
bool takesNoNames(const QString& folder) {
    // Only the mode is asked for; the attribute bits and their mask come back with any statx
    // request.
    struct statx info {};
    // A folder that cannot be looked at answers false, so the caller falls back to the wording
    // about the file.
    if (::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_MODE, &info) != 0) {
        return false;
    }
    // The immutable bit counts only where the filesystem says, through the mask, that it reports
    // that attribute.
    const bool immutable = (info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
                           (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    // Adding a name needs both the owner's write and search bits. Mode 0555 lacks write and
    // answers true; 0700 answers false. Group and other bits are not looked at.
    return immutable || (info.stx_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR);
}

QString heldBy(const LockHolders::Holder& holder) {
    // A uid with no account entry is shown as its number instead of a name.
    const std::optional<Accounts::User> user = LinuxAccounts().user(holder.user);
    // Fills %1 to %4 in order: the locked name, the user, the command or "?" when it is unknown,
    // and the process id.
    const QStringList values{holder.name,
                             user ? QString::fromLocal8Bit(user->name)
                                  : QString::number(qulonglong(holder.user)),
                             holder.command.isEmpty() ? QStringLiteral("?") : holder.command,
                             QString::number(holder.pid)};
    // The lock on the folder and the lock on the file each get their own sentence.
    return holder.folder
               ? L10n::format(QStringLiteral("notifications.folderLockedBy"),
                              QStringLiteral("папку базы уведомлений %1 держит запертой "
                                             "программа пользователя %2 (%3, процесс %4)"),
                              values)
               : L10n::format(QStringLiteral("notifications.fileLockedBy"),
                              QStringLiteral("файл базы уведомлений %1 держит запертым "
                                             "программа пользователя %2 (%3, процесс %4)"),
                              values);
}

} // namespace

NotificationStatus::Presentation
NotificationStatus::presentation(const NotificationService::State& state, bool moduleEnabled,
                                 bool accessWasGranted) {
    using Kind = NotificationService::State::Kind;
    // Each kind returns from its own case; only a value outside the enum reaches the empty
    // Presentation at the end.
    switch (state.kind()) {
    case Kind::idle:
        // Idle differs only in its wording: the module not started yet, or switched off.
        return {QStringLiteral("moon.zzz"), Tone::quiet,
                moduleEnabled ? L10n::text(QStringLiteral("notifications.state.idle"),
                                           QStringLiteral("Модуль ещё не запустился."))
                              : L10n::text(QStringLiteral("notifications.state.off"),
                                           QStringLiteral("Модуль выключен во вкладке «Модули»."))};
    case Kind::running:
        // A notice (what was cleared from the folder) turns running into a warning that shows the
        // notice instead of the checkmark.
        if (!state.message().isEmpty()) {
            return {warningSymbol, Tone::warning, state.message()};
        }
        return {QStringLiteral("checkmark.circle.fill"), Tone::good,
                L10n::text(QStringLiteral("notifications.state.running"),
                           QStringLiteral("Уведомления зеркалятся в вырез."))};
    case Kind::limited:
        if (!state.message().isEmpty()) {
            return {warningSymbol, Tone::warning, state.message()};
        }
        return {warningSymbol, Tone::warning,
                L10n::text(QStringLiteral("notifications.state.limited"),
                           QStringLiteral("База читается снимком без журнала: свежие уведомления "
                                          "появятся с задержкой. Обычно помогает перезагрузка "
                                          "компьютера."))};
    case Kind::needsAccess:
        // The flag kept by the service after any successful connection changes the wording from
        // "no access" to "access was lost".
        if (accessWasGranted) {
            return {warningSymbol, Tone::warning,
                    L10n::text(QStringLiteral("setup.notifications.accessLost"),
                               QStringLiteral("Доступ уже был, но теперь база уведомлений не "
                                              "читается: проверьте права на папку Notifications "
                                              "в папке сеанса Quillmere.")),
                    true};
        }
        return {warningSymbol, Tone::warning,
                L10n::text(QStringLiteral("notifications.state.needsAccess"),
                           QStringLiteral("Нет доступа к базе уведомлений: Quillmere не может "
                                          "прочитать файл, в который записываются уведомления.")),
                true};
    case Kind::waiting:
        // The message is already a whole sentence, built by waitingMessage.
        return {warningSymbol, Tone::warning, state.message()};
    case Kind::unavailable:
        // The reason goes into %1 of the unavailable sentence.
        return {QStringLiteral("xmark.circle.fill"), Tone::bad,
                L10n::format(QStringLiteral("notifications.state.unavailable"),
                             QStringLiteral("Модуль недоступен: %1"), {state.message()})};
    }
    return {};
}

QString NotificationStatus::waitingMessage(qint64 rows, qint64 dropped, int errorNumber,
                                           const QString& folder) {
    QString why;
    // The write could not get the lock within its busy timeout. The holder is named only when it
    // is another user, and only when a folder is known to search.
    if (errorNumber == EWOULDBLOCK) {
        // Past the busy timeout: another session's recorder, or any other program, keeps it.
        // Another user's lock is named: it is hers to let go, not the user's.
        const std::optional<LockHolders::Holder> holder =
            folder.isEmpty() ? std::nullopt : LockHolders::otherUserIn(folder);
        why = holder ? heldBy(*holder)
                     : L10n::text(QStringLiteral("notifications.otherWriter"),
                                  QStringLiteral("базу уведомлений сейчас держит другая "
                                                 "программа или другой сеанс"));
    } else {
        // A cause on the way to the folder (another user's folder, a link to nothing) comes
        // first; else what may not be written is the folder, where it takes no new names, or the
        // file.
        why = folder.isEmpty() ? FileProblem::reason(errorNumber)
                               : FolderProblem::reason(folder, errorNumber);
        // When the folder gave nothing beyond the plain reason and the cause is a missing
        // permission, the wording narrows. With EACCES and a folder of mode 0555 it names the
        // read-only folder; otherwise it speaks of the read-only file.
        if (why == FileProblem::reason(errorNumber) &&
            FileProblem::causeOf(errorNumber) == FileProblem::Cause::noPermission) {
            why = !folder.isEmpty() && takesNoNames(folder)
                      ? L10n::format(QStringLiteral("notifications.readOnlyFolder"),
                                     QStringLiteral("папка базы уведомлений %1 доступна только "
                                                    "для чтения"),
                                     {folder})
                      : L10n::text(QStringLiteral("notifications.readOnly"),
                                   QStringLiteral("файл базы уведомлений доступен только для "
                                                  "чтения"));
        }
    }
    // Each sentence below uses only the placeholders it needs, from rows (%1), why (%2) and
    // dropped (%3).
    const QStringList values{QString::number(rows), why, QString::number(dropped)};
    // Nothing is held yet: the database refused a write before any notification waited.
    if (rows == 0 && dropped == 0) {
        return L10n::format(QStringLiteral("notifications.state.refused"),
                            QStringLiteral("База уведомлений сейчас не принимает записи: %2. "
                                           "Новые уведомления подождут в памяти и будут записаны, "
                                           "как только это удастся."),
                            values);
    }
    // For example, rows 40 and dropped 3 give the sentence that also says the oldest 3 did not fit
    // in memory.
    if (dropped > 0) {
        return L10n::format(QStringLiteral("notifications.state.waitingDropped"),
                            QStringLiteral("Уведомления ждут записи (%1): %2. Они будут записаны, "
                                           "как только это удастся; самые старые (%3) не "
                                           "уместились в памяти."),
                            values);
    }
    return L10n::format(QStringLiteral("notifications.state.waiting"),
                        QStringLiteral("Уведомления ждут записи (%1): %2. Они будут записаны, как "
                                       "только это удастся."),
                        values);
}

// The entries are joined with "; " into %2 after the folder in %1.
QString NotificationStatus::clearedMessage(const QString& folder, const QStringList& cleared) {
    // Not "another user's": a start under sudo leaves root's files, and a link or a file others
    // could change may be anyone's doing. Each entry says what it was.
    return L10n::format(QStringLiteral("notifications.untrusted.cleared"),
                        QStringLiteral("Из папки базы уведомлений %1 убрано чужое или "
                                       "ненадёжное, ничего не открывалось: %2."),
                        {folder, cleared.join(QStringLiteral("; "))});
}

std::optional<NotificationStatus::Presentation>
NotificationStatus::focusHold(bool onlyInNotch, const NotificationService::State& state) {
    // Nothing to warn of when the option is off or mirroring runs. A running state with a notice
    // still counts as running; limited, waiting and the rest give the warning.
    if (!onlyInNotch || state.kind() == NotificationService::State::Kind::running) {
        return std::nullopt;
    }
    // Unlike needsAccess, this warning sets the trailing flag to false.
    return Presentation{warningSymbol, Tone::warning,
                        L10n::text(QStringLiteral("notifications.onlyInNotch.inactive"),
                                   QStringLiteral("Уведомления в вырез сейчас не идут, поэтому "
                                                  "Фокус не включаем: системные баннеры "
                                                  "показываются как обычно.")),
                        false};
}

} // namespace quillmere
