#pragma once

#include <QLoggingCategory>
#include <QString>

namespace quillmere {

// One logging category per area, all under com.orvak.notch. Messages are Russian sentences.
// User content (clipboard, dictated text, notification and note texts) is never logged.
class Log {
public:
    static const QLoggingCategory& app();
    static const QLoggingCategory& window();
    static const QLoggingCategory& media();
    static const QLoggingCategory& bluetooth();
    static const QLoggingCategory& calendar();
    static const QLoggingCategory& planner();
    static const QLoggingCategory& notifications();
    static const QLoggingCategory& shelf();
    static const QLoggingCategory& system();
    static const QLoggingCategory& voice();
    static const QLoggingCategory& notes();

    // The stand-in for a value logged as private: the value itself only in a debug build.
    static QString privateText(const QString& value);
};

} // namespace quillmere
