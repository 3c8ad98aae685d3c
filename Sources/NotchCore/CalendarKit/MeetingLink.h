#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace quillmere {

// Finds an event's video-meeting link. Only http and https links count: whatever host a link of
// another scheme names, it is never opened as a meeting.
class MeetingLink {
public:
    // Lower-case patterns matched anywhere in the lower-cased link: host names of meeting
    // services, and one host with a path.
    static const std::array<QString, 18>& hosts();

    // How much of a text is searched for links.
    static constexpr qsizetype searchLimit = 64 * 1024;

    static bool isConference(const QUrl& url);

    // The first meeting link written in `text` (within its first `searchLimit` characters).
    static std::optional<QUrl> firstConferenceURL(const QString& text);

    // The event's own link when it is a meeting link, else the first one in its location, else
    // the first one in its notes.
    static std::optional<QUrl> conferenceURL(const std::optional<QString>& url,
                                             const std::optional<QString>& location,
                                             const std::optional<QString>& notes);
};

} // namespace quillmere
