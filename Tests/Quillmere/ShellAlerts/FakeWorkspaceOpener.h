#pragma once

#include "Quillmere/WorkspaceOpener.h"

#include <QList>

namespace quillmere::test {

// Records what was asked to open and answers with a set result.
class FakeWorkspaceOpener final : public WorkspaceOpener {
public:
    bool open(const QUrl& url) override {
        opened << url;
        return succeeds;
    }

    bool succeeds = true;
    QList<QUrl> opened;
};

} // namespace quillmere::test
