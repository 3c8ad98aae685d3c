#pragma once

#include "NotchCore/Media/PlayerScripting.h"

#include <QHash>
#include <QStringList>

namespace quillmere::test {

// Players that answer scripts from a table: each running player has a poll reply (or an error),
// and every script run is recorded.
class FakePlayerScripting final : public PlayerScripting {
public:
    struct Player {
        QString name;
        std::optional<QString> reply; // answer to the poll script
        QString error;                // when set, every script for the player fails with it
    };

    std::vector<RunningApplication> runningApplications(const QString& bundleID) override {
        ++lookups;
        if (!players.contains(bundleID)) {
            return {};
        }
        return {RunningApplication{players[bundleID].name, bundleID}};
    }

    void run(const QString& script, std::function<void(Outcome)> done) override {
        scripts << script;
        done(outcome(script));
    }

    Outcome outcome(const QString& script) const {
        for (auto it = players.cbegin(); it != players.cend(); ++it) {
            if (!script.startsWith(QStringLiteral("tell application id \"") + it.key() + '"')) {
                continue;
            }
            if (!it->error.isEmpty()) {
                return Outcome::failure(it->error);
            }
            if (script.contains(QStringLiteral("\" to "))) {
                return Outcome::answer(std::nullopt);
            }
            return Outcome::answer(it->reply);
        }
        return Outcome::failure(QStringLiteral("no such player"));
    }

    // A poll reply in the players' shape.
    static QString reply(const QString& state, const QString& title, const QString& duration,
                         const QString& position) {
        return QStringList{state,    title,   QStringLiteral("Artist"), QStringLiteral("Album"),
                           duration, position}
            .join('\t');
    }

    QHash<QString, Player> players; // by bundle identifier
    QStringList scripts;
    int lookups = 0;
};

} // namespace quillmere::test
