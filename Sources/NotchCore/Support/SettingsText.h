#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace quillmere {

// What the bytes of a settings file hold, as QSettings reads them, and whether they read as a
// whole settings file: UTF-8 text (a byte order mark first allowed) with no control characters
// but tabs and line breaks, every line a section, a key and its value, or a comment. Anything else
// was cut short (a writer stopped half way) or written over with something that is no settings
// file: its keys are not to be taken as the user's, nor its missing keys as removed.
class SettingsText {
public:
    struct Values {
        bool whole = false;
        QMap<QString, QVariant> values;
    };

    // None when the bytes could not be handed to QSettings (which reads only files) here.
    // `known`, the values of the version these bytes replaced where one was read: a file whose
    // last line is not ended is whole only if it still holds every key of it (an editor may save
    // without the final line break; a file cut at a line loses the keys after it).
    static std::optional<Values> read(const QByteArray& text,
                                      const QMap<QString, QVariant>* known = nullptr);
    // The byte-level half of the judgement, for bytes QSettings reads from the file itself.
    static bool isWholeText(const QByteArray& text);

    SettingsText() = delete;
};

} // namespace quillmere
