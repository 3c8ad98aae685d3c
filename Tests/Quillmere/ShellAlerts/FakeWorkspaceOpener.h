#pragma once

#include "Quillmere/WorkspaceOpener.h"

#include <QList>

namespace quillmere::test {

// Records what was asked to open and answers with a set result.
class FakeWorkspaceOpener final : public WorkspaceOpener {
public:
    void open(const QUrl& url, Done done) override {
        opened << url;
        if (done) {
            done(succeeds);
        }
    }

    bool succeeds = true;
    QList<QUrl> opened;
};

} // namespace quillmere::test
