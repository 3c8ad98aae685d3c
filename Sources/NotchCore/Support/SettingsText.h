#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace quillmere {

// What one version of a settings file holds, and what it may be. Every key that reads is taken
// (IniReader); a version with lines that did not read was cut short or written over, and what it
// lacks is not removed. Against the version before it (`known`), one that is blank, lacks a key
// of it or ends in the middle of a line may be a write still going on (an editor saving in place,
// `cp`, a shell's redirection: the file is emptied, then written): it is looked at again once that
// write is over before anything of it counts.
class SettingsText {
public:
    struct Values {
        QMap<QString, QVariant> values;
        // Lines that did not read; with `known`, also an unended last line of a version that
        // lacks a key of it (a write cut in that line), whose value is not taken.
        int dropped = 0;
        // Nothing but white space: emptied, and nothing written yet.
        bool blank = false;
        // Lacks a key of `known`.
        bool lacking = false;
        // Its last line is followed by a line break.
        bool ended = true;

        bool damaged() const { return dropped > 0; }
        // What a write still going on leaves, when it reads without damage.
        bool mayBeUnfinished() const { return blank || lacking || !ended; }
    };

    static Values read(const QByteArray& text, const QMap<QString, QVariant>* known = nullptr);
    // The same for a version another program may still be writing: a line not yet ended is
    // not what it is writing there, and counts as a line that did not read.
    static Values readEnded(const QByteArray& text, const QMap<QString, QVariant>* known = nullptr);

    SettingsText() = delete;
};

} // namespace quillmere
