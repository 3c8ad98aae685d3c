/*
 * Reads the three HTTP date forms into UTC moments. Each form function runs a Cursor through the
 * form's parts in order; after the first failed part the cursor stays failed, later parts yield 0,
 * and the form is rejected unless every byte was read. moment then checks the calendar date and
 * adds the time of day to midnight UTC. parse tries the fixed form, then the two-digit-year form,
 * then the C form.
 */
#include "QuillmereModelFetch/HttpDate.h"

#include <array>

namespace quillmere {

namespace {

constexpr std::array<const char*, 7> shortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> longDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};
// name returns an index, so the months must stay in calendar order: index plus one is the month
// number, 1 to 12.
constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads `text` left to right; every step fails the whole read once one has failed.
class Cursor {
public:
    explicit Cursor(QByteArrayView text) : text_(text) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == text_.size(); }

    void literal(QByteArrayView word) {
        // at_ never passes the end, so sliced is always valid; at the end it is empty and no word
        // matches.
        if (ok_ && text_.sliced(at_).startsWith(word)) {
            at_ += word.size();
        } else {
            ok_ = false;
        }
    }
    // The index of the name in `names` found here, the longest first.
    template <std::size_t n> int name(const std::array<const char*, n>& names) {
        // On failure 0 is returned, so a month computed from it is still 1; the failed flag, not
        // the value, rejects the form.
        int found = -1;
        qsizetype length = 0;
        for (std::size_t i = 0; ok_ && i < n; ++i) {
            const QByteArrayView candidate(names[i]);
            if (candidate.size() > length && text_.sliced(at_).startsWith(candidate)) {
                found = int(i);
                length = candidate.size();
            }
        }
        if (found < 0) {
            ok_ = false;
            return 0;
        }
        at_ += length;
        return found;
    }
    // Exactly `count` ASCII digits.
    int digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // Running out of text or meeting a non-digit fails; "1994" builds 1, 19, 199, 1994.
            if (!ok_ || at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') {
                ok_ = false;
                return 0;
            }
            value = value * 10 + (text_[at_++] - '0');
        }
        return value;
    }
    // A day of the month as the old C form writes it: two digits, or a space and one digit.
    int paddedDay() {
        // In "Nov  6" the cursor stands on the second space, which is taken here before the single
        // digit; "Nov 16" reads two digits.
        if (ok_ && at_ < text_.size() && text_[at_] == ' ') {
            ++at_;
            return digits(1);
        }
        return digits(2);
    }
    // "hh:mm:ss"; seconds go up to 60, a leap second.
    std::optional<int> timeOfDay() {
        const int hour = digits(2);
        literal(":");
        const int minute = digits(2);
        literal(":");
        const int second = digits(2);
        // "08:49:37" gives (8*60+49)*60+37 = 31777; the largest value, 23:59:60, is 86400.
        if (!ok_ || hour > 23 || minute > 59 || second > 60) {
            ok_ = false;
            return std::nullopt;
        }
        return (hour * 60 + minute) * 60 + second;
    }

private:
    QByteArrayView text_;
    qsizetype at_ = 0;
    bool ok_ = true;
};

std::optional<QDateTime> moment(int year, int month, int day, std::optional<int> seconds) {
    const QDate date(year, month, day);
    // QDate rejects impossible dates such as 30 February, and the day or month 0 a failed read can
    // leave.
    if (!date.isValid() || !seconds) {
        return std::nullopt;
    }
    // A leap second rolls forward: 23:59:60 becomes 00:00:00 of the next day.
    return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(*seconds);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<QDateTime> fixedForm(QByteArrayView text) {
    Cursor in(text);
    in.name(shortDays);
    in.literal(", ");
    const int day = in.digits(2);
    in.literal(" ");
    const int month = in.name(months) + 1;
    in.literal(" ");
    const int year = in.digits(4);
    in.literal(" ");
    const std::optional<int> seconds = in.timeOfDay();
    in.literal(" GMT");
    // Trailing text of any kind rejects the form.
    if (!in.ok() || !in.atEnd()) {
        return std::nullopt;
    }
    return moment(year, month, day, seconds);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<QDateTime> twoDigitYearForm(QByteArrayView text, const QDateTime& now) {
    Cursor in(text);
    in.name(longDays);
    in.literal(", ");
    const int day = in.digits(2);
    in.literal("-");
    const int month = in.name(months) + 1;
    in.literal("-");
    const int shortYear = in.digits(2);
    in.literal(" ");
    const std::optional<int> seconds = in.timeOfDay();
    in.literal(" GMT");
    if (!in.ok() || !in.atEnd()) {
        return std::nullopt;
    }
    // The latest century that does not put the date more than 50 years ahead.
    const QDateTime latest = now.toUTC().addYears(50);
    // With now in 2030, latest is in 2080 and century 2000: "94" gives 2094, past latest, so 1994
    // is taken; "30" gives 2030.
    const int century = latest.date().year() / 100 * 100;
    for (const int candidate : {century + shortYear, century - 100 + shortYear}) {
        // A date invalid in one century falls to the other: "29-Feb-00" is valid in 2000 but not
        // 1900.
        const std::optional<QDateTime> found = moment(candidate, month, day, seconds);
        if (found && *found <= latest) {
            return found;
        }
    }
    return std::nullopt;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<QDateTime> cForm(QByteArrayView text) {
    Cursor in(text);
    in.name(shortDays);
    in.literal(" ");
    const int month = in.name(months) + 1;
    in.literal(" ");
    const int day = in.paddedDay();
    in.literal(" ");
    const std::optional<int> seconds = in.timeOfDay();
    in.literal(" ");
    const int year = in.digits(4);
    if (!in.ok() || !in.atEnd()) {
        return std::nullopt;
    }
    return moment(year, month, day, seconds);
}

} // namespace

std::optional<QDateTime> HttpDate::parse(QByteArrayView text, const QDateTime& now) {
    // The separators after the day name differ, so a text reads in at most one form; the order
    // only saves work.
    if (auto found = fixedForm(text)) {
        return found;
    }
    if (auto found = twoDigitYearForm(text, now)) {
        return found;
    }
    // Only the two-digit-year form uses now.
    return cForm(text);
}

} // namespace quillmere
