#pragma once

#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quillmere {

// What the notification service reads rows through: the database reader in production, a fake
// in the service's tests. Failures come back as values, never as exceptions.
class NotificationSource {
public:
    // How the open connection was made, tried in this order: the file in place, a private copy
    // of the file with its journal, a private copy of the main file alone (the journal ignored,
    // so notifications still in it are seen late).
    enum class Mode { direct, copy, snapshot };

    struct Failure {
        enum class Kind { badSchema, sqlite, missing, noAccess, tooLarge, untrusted, noRoom };
        Kind kind = Kind::sqlite;
        // The missing table or column, the database's message, (too large) the size in bytes
        // of the files that were to be copied, or (untrusted) what is not the user's, in the
        // user's language.
        QString text;
        // The same for the log, where it differs from `text`.
        QString logText;

        static Failure badSchema(QString detail) {
            return {Kind::badSchema, std::move(detail), {}};
        }
        static Failure sqlite(QString message) { return {Kind::sqlite, std::move(message), {}}; }
        static Failure missing() { return {Kind::missing, {}, {}}; }
        static Failure noAccess() { return {Kind::noAccess, {}, {}}; }
        // The file cannot be read in place and is too large to copy.
        static Failure tooLarge(qint64 bytes) {
            return {Kind::tooLarge, QString::number(bytes), {}};
        }
        // The database holds no table yet, and its disk has no room for them: the writer could
        // not make it. `text` is the system's words for the full disk.
        static Failure noRoom(QString systemText) {
            return {Kind::noRoom, std::move(systemText), {}};
        }
        // The database's folder or one of its files is not the user's alone (another user's,
        // open to others, a link): nothing of it is read.
        static Failure untrusted(QString shown, QString logged) {
            return {Kind::untrusted, std::move(shown), std::move(logged)};
        }

        // A line for the log.
        QString description() const;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // A value or the failure that prevented it.
    template <typename T> class Result {
    public:
        Result(T value) : value_(std::move(value)) {}
        Result(Failure failure) : value_(std::move(failure)) {}
        explicit operator bool() const { return std::holds_alternative<T>(value_); }
        T& value() { return std::get<T>(value_); }
        const T& value() const { return std::get<T>(value_); }
        const Failure& failure() const { return std::get<Failure>(value_); }

    private:
        std::variant<T, Failure> value_;
    };

    // A position in the rows: the row id, which only grows. The delivery date is that row's and
    // only informs; dates come from another program and need not grow.
    struct Cursor {
        double delivery = 0;
        qint64 id = 0;
        static Cursor beginning() { return {}; }
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };

    struct Row {
        qint64 id = 0;
        QString appIdentifier;
        QByteArray payload;
        Date deliveredAt = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    virtual ~NotificationSource() = default;

    virtual Mode mode() const = 0;
    // The last row written; the beginning when there is none.
    virtual Result<Cursor> cursor() = 0;
    // At most `limit` rows with an id above `after.id`, by id. Rows whose id is not an integer or
    // whose delivery date is not a finite number are never handed out.
    virtual Result<QList<Row>> rows(const Cursor& after, int limit) = 0;
    // Called before every read: reopens when the file was replaced, (for the copies) changed, or
    // the last reopen failed.
    virtual std::optional<Failure> reopen() = 0;
    // Whether a writer is in the middle of a transaction: what it commits is not in a read begun
    // now, though the changes to the files that announce it may all have come already. Asked
    // before a read.
    virtual bool isBeingWritten() const { return false; }
    // How many rows the last rows() found gone between the cursor and the first row it handed
    // out: removed before they could be read (the writer keeps only its newest rows).
    virtual qint64 passedOver() const { return 0; }
    // Which file the source reads (device and inode), as of the last open or reopen; empty when
    // unknown. Another file at the path is another database, whose ids start again.
    virtual QString fileIdentity() const { return {}; }

    // "direct", "copy", "snapshot".
    static QString rawValue(Mode mode);
};

} // namespace quillmere
