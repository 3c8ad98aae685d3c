#pragma once

#include "Quillmere/WorkspaceOpener.h"

#include <functional>

namespace quillmere {

// Opens through the desktop (xdg-open behind QDesktopServices). The desktop only reports that
// it started its opener, so what can be known beforehand is checked here: a file must exist,
// and a scheme other than http, https and file must have a handler.
class DesktopWorkspaceOpener final : public WorkspaceOpener {
public:
    // Answers whether some program is registered for links of a scheme, now or later.
    using SchemeProbe =
        std::function<void(const QString& scheme, std::function<void(bool)> answer)>;

    // Longest an xdg-mime query may run before it is stopped and the question is left to the
    // desktop.
    static constexpr int queryLimitMs = 2500;

    // Asks the system's xdg-mime.
    DesktopWorkspaceOpener();
    explicit DesktopWorkspaceOpener(SchemeProbe hasHandler);

    void open(const QUrl& url, Done done = {}) override;

    // Asks `tool` (xdg-mime) for the default handler of x-scheme-handler/<scheme> without
    // waiting for it: the answer comes from the event loop when the tool ends. Without the tool,
    // or when it does not answer within `limitMs`, the question is left to the desktop (true).
    static SchemeProbe xdgMime(const QString& tool = QStringLiteral("/usr/bin/xdg-mime"),
                               int limitMs = queryLimitMs);

private:
    SchemeProbe hasHandler_;
};

} // namespace quillmere
