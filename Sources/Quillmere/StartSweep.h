#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillmere {

// A write cut off by a crash leaves the safe writer's temporary file behind: a hidden whole copy
// of the file (".notes.json.quillmere-Ab12Cd"), or the only copy of the newest contents when the
// crash came before the rename. The start removes them before anything is written, and only
// while it holds the data lock: without it another session's instance may be writing one of
// them right now.
class StartSweep {
public:
    // Every file the program writes through the safe writer: the notes, the dictation history,
    // the settings and the autostart entry.
    static QStringList writtenFiles();

    // Where the safe writer makes the temporary files of `path`: beside the file itself and, when
    // it is a link, beside the file the link leads to (the writer replaces that one), named byte
    // for byte as the link names it. Where the writer refuses (another's link or file, a folder
    // of someone else's or one others may write in, a loop) it makes none, so none is looked for.
    static QList<QByteArray> temporaryPlaces(const QString& path);

    // Removes the temporary files of `files` in each of their places when `dataHeld`; nothing
    // otherwise. Only the writer's own names go, and only regular files of this user: a user's
    // copies ("notes.json.backup", "notes.json~") stay, and so does a kept version that holds
    // another program's text, for its store to join. Returns how many went.
    static int run(bool dataHeld, const QStringList& files = writtenFiles());
};

} // namespace quillmere
