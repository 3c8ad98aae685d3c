#pragma once

#include "Quillmere/WorkspaceOpener.h"

#include <functional>

namespace quillmere {

// Opens through the desktop (xdg-open behind QDesktopServices). The desktop only reports that
// it started its opener, so what can be known beforehand is checked here: a file must exist,
// and a scheme other than http, https and file must have a handler.
class DesktopWorkspaceOpener final : public WorkspaceOpener {
public:
    // Whether some program is registered for links of a scheme.
    using SchemeProbe = std::function<bool(const QString& scheme)>;

    explicit DesktopWorkspaceOpener(SchemeProbe hasHandler = registeredHandler);

    bool open(const QUrl& url) override;

    // Asks xdg-mime for the default handler of x-scheme-handler/<scheme>. Without xdg-mime the
    // question is left to the desktop (true).
    static bool registeredHandler(const QString& scheme);

private:
    SchemeProbe hasHandler_;
};

} // namespace quillmere
