#include "NotchCore/CalendarKit/MeetingLink.h"

namespace quillmere {

const std::array<QString, 18>& MeetingLink::hosts() {
    static const std::array<QString, 18> list{
        QStringLiteral("zoom.us"),         QStringLiteral("zoomgov.com"),
        QStringLiteral("meet.google.com"), QStringLiteral("teams.microsoft.com"),
        QStringLiteral("teams.live.com"),  QStringLiteral("webex.com"),
        QStringLiteral("gotomeeting.com"), QStringLiteral("meet.goto.com"),
        QStringLiteral("bluejeans.com"),   QStringLiteral("whereby.com"),
        QStringLiteral("meet.jit.si"),     QStringLiteral("chime.aws"),
        QStringLiteral("join.skype.com"),  QStringLiteral("telemost.yandex.ru"),
        QStringLiteral("ringcentral.com"), QStringLiteral("8x8.vc"),
        QStringLiteral("meet.lync.com"),   QStringLiteral("facetime.apple.com/join"),
    };
    return list;
}

bool MeetingLink::isConference(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return false;
    }
    // A substring test: a subdomain of a listed host matches, as does a pattern appearing in the
    // path or query.
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    for (const QString& host : hosts()) {
        if (text.contains(host)) {
            return true;
        }
    }
    return false;
}

namespace {

// Characters that end a link written in running text.
bool endsLink(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'`' ||
           c == u'{' || c == u'}' || c == u'|' || c == u'\\' || c == u'^' || c.unicode() < 0x20;
}

// Punctuation that closes the sentence around a link rather than the link itself.
bool isTrailingPunctuation(QChar c) {
    return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' ||
           c == u')' || c == u']';
}

} // namespace

std::optional<QUrl> MeetingLink::firstConferenceURL(const QString& text) {
    const QStringView view = QStringView(text).left(searchLimit);
    qsizetype from = 0;
    while (from < view.size()) {
        const qsizetype http = view.indexOf(u"http", from, Qt::CaseInsensitive);
        if (http < 0) {
            return std::nullopt;
        }
        qsizetype at = http + 4;
        if (at < view.size() && (view[at] == u's' || view[at] == u'S')) {
            ++at;
        }
        // "http" not followed by "://" is skipped, and the search resumes four characters on.
        if (!view.mid(at).startsWith(u"://")) {
            from = http + 4;
            continue;
        }
        qsizetype end = at + 3;
        while (end < view.size() && !endsLink(view[end])) {
            ++end;
        }
        while (end > at + 3 && isTrailingPunctuation(view[end - 1])) {
            --end;
        }
        // StrictMode leaves a URL with invalid characters invalid, so `isConference` rejects it.
        const QUrl url(view.mid(http, end - http).toString(), QUrl::StrictMode);
        if (isConference(url)) {
            return url;
        }
        // The search resumes after the candidate, so its text is not scanned again.
        from = std::max(end, http + 4);
    }
    return std::nullopt;
}

std::optional<QUrl> MeetingLink::conferenceURL(const std::optional<QString>& url,
                                               const std::optional<QString>& location,
                                               const std::optional<QString>& notes) {
    if (url) {
        // Blanks around the event's own link are trimmed before it is parsed.
        const QUrl own(url->trimmed(), QUrl::StrictMode);
        if (isConference(own)) {
            return own;
        }
    }
    for (const auto* text : {&location, &notes}) {
        if (*text && !(*text)->isEmpty()) {
            if (auto found = firstConferenceURL(**text)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace quillmere
