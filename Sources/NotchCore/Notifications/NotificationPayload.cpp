/*
 * Turns a stored binary property list into a notification, or nothing. The bytes are screened by
 * PropertyListGuard, parsed, and the parsed tree is screened again before it is read. Fields come
 * from the dictionary under "req" when there is one, else from the root. Each text is taken from
 * the first of several key spellings that holds a non-blank string. The date is read through
 * `date`, first from the request and then from the root.
 */
#include "NotchCore/Notifications/NotificationPayload.h"

#include "NotchCore/Notifications/PropertyListGuard.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

namespace quillmere {

namespace {

// Deleter for Owned, so the parsed tree is freed on every return from parse.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Owned = std::unique_ptr<void, PlistFree>;

bool isDictionary(plist_t node) {
    return node && plist_get_node_type(node) == PLIST_DICT;
}

// The first of `keys` holding a string that is not blank, trimmed; empty when none does.
QString firstText(plist_t dictionary, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        plist_t value = plist_dict_get_item(dictionary, key);
        if (!value || plist_get_node_type(value) != PLIST_STRING) {
            continue;
        }
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(value, &length);
        if (!text) {
            continue;
        }
        const QString trimmed = QString::fromUtf8(text, static_cast<qsizetype>(length)).trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return {};
}

} // namespace

// Accepts date, real and integer nodes. Real and integer values that are not finite or not
// positive count as absent.
std::optional<Date> NotificationPayload::date(plist_t dictionary) {
    if (!isDictionary(dictionary)) {
        return std::nullopt;
    }
    plist_t value = plist_dict_get_item(dictionary, "date");
    if (!value) {
        return std::nullopt;
    }
    switch (plist_get_node_type(value)) {
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(value, &seconds, &micros);
        // A stored date that is not a number comes back as the lowest second.
        if (seconds == std::numeric_limits<int32_t>::min()) {
            return std::nullopt;
        }
        // For example, 100 seconds and 500000 micros give 100.5.
        return static_cast<Date>(seconds) + static_cast<Date>(micros) / 1e6;
    }
    case PLIST_REAL: {
        double seconds = 0;
        plist_get_real_val(value, &seconds);
        if (!std::isfinite(seconds) || seconds <= 0) {
            return std::nullopt;
        }
        return seconds;
    }
    case PLIST_UINT: {
        uint64_t raw = 0;
        plist_get_uint_val(value, &raw);
        // Negative integers arrive as their two's complement.
        const auto seconds = static_cast<int64_t>(raw);
        // A raw value of all ones becomes -1 here, so it is refused.
        if (seconds <= 0) {
            return std::nullopt;
        }
        return static_cast<Date>(seconds);
    }
    default:
        return std::nullopt;
    }
}

std::optional<NotchNotification>
NotificationPayload::parse(const QByteArray& payload, const QString& appBundleID,
                           const QString& appName, Date deliveredAt, const QString& fallbackID) {
    if (!PropertyListGuard::acceptable(payload)) {
        return std::nullopt;
    }
    plist_t parsed = nullptr;
    plist_from_memory(payload.constData(), static_cast<uint32_t>(payload.size()), &parsed);
    const Owned root(parsed);
    // A root that is not a dictionary is refused, even when the guard accepts it.
    if (!PropertyListGuard::treeAcceptable(parsed) || !isDictionary(parsed)) {
        return std::nullopt;
    }
    plist_t request = plist_dict_get_item(parsed, "req");
    // Payloads without a "req" dictionary keep their fields at the root, so both shapes are read.
    if (!isDictionary(request)) {
        request = parsed;
    }
    NotchNotification note;
    note.title = firstText(request, {"titl", "title"});
    note.subtitle = firstText(request, {"subt", "subtitle"});
    note.body = firstText(request, {"body", "mesg", "message"});
    // A payload with no title, subtitle or body yields no notification.
    if (note.title.isEmpty() && note.subtitle.isEmpty() && note.body.isEmpty()) {
        return std::nullopt;
    }
    const QString identifier = firstText(request, {"iden", "identifier"});
    // App "a.b" with identifier "7" gives id "a.b/7". Without an identifier, the caller's fallback
    // id is used.
    note.id = identifier.isEmpty() ? fallbackID : appBundleID + QLatin1Char('/') + identifier;
    note.appBundleID = appBundleID;
    note.appName = appName;
    // The request's date wins, then the root's, and only then the delivery time.
    if (auto inner = date(request)) {
        note.date = *inner;
    } else if (auto outer = date(parsed)) {
        note.date = *outer;
    } else {
        note.date = deliveredAt;
    }
    return note;
}

} // namespace quillmere
