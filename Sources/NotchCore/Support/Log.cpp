/*
 * Defines the program's logging categories and hands each out through a static accessor on Log, so
 * callers can log with, say, qCInfo(Log::media()) without seeing the category objects; privateText
 * masks values in release builds.
 */
#include "NotchCore/Support/Log.h"

namespace quillmere {

namespace {
// QtInfoMsg is each category's default threshold: debug messages stay off unless logging rules
// turn them on, while info and above pass. The anonymous namespace leaves the accessors below as
// the only way to reach a category.
Q_LOGGING_CATEGORY(lcApp, "com.orvak.notch.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWindow, "com.orvak.notch.window", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMedia, "com.orvak.notch.media", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBluetooth, "com.orvak.notch.bluetooth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalendar, "com.orvak.notch.calendar", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlanner, "com.orvak.notch.planner", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotifications, "com.orvak.notch.notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShelf, "com.orvak.notch.shelf", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSystem, "com.orvak.notch.system", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVoice, "com.orvak.notch.voice", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotes, "com.orvak.notch.notes", QtInfoMsg)
} // namespace

const QLoggingCategory& Log::app() {
    return lcApp();
}
const QLoggingCategory& Log::window() {
    return lcWindow();
}
const QLoggingCategory& Log::media() {
    return lcMedia();
}
const QLoggingCategory& Log::bluetooth() {
    return lcBluetooth();
}
const QLoggingCategory& Log::calendar() {
    return lcCalendar();
}
const QLoggingCategory& Log::planner() {
    return lcPlanner();
}
const QLoggingCategory& Log::notifications() {
    return lcNotifications();
}
const QLoggingCategory& Log::shelf() {
    return lcShelf();
}
const QLoggingCategory& Log::system() {
    return lcSystem();
}
const QLoggingCategory& Log::voice() {
    return lcVoice();
}
const QLoggingCategory& Log::notes() {
    return lcNotes();
}

QString Log::privateText(const QString& value) {
#ifdef QT_DEBUG
    return value;
#else
    Q_UNUSED(value);
    // Without QT_DEBUG the value never reaches the message, so every private value is logged as
    // the same fixed text.
    return QStringLiteral("<private>");
#endif
}

} // namespace quillmere
