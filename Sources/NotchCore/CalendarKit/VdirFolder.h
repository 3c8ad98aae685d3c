#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/NotchColor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmere {

class OwnFileReader;

// A vdir store: a root folder whose sub-folders (two levels deep at most) are calendars and
// to-do lists, each holding one iCalendar item per `.ics` file, named by its `displayname` file
// and coloured by its `color` file. A folder reached by two paths (a symbolic link) is one
// calendar. The root is walked and judged (PathWalk), and every folder below it is entered from
// the one before and held, so an item is read in the very folder listed. In the user's own
// places (the default roots) only the user's own is read: folders of his that no one else may
// change, reached through no link but his own, and his plain files, a link at an item's name not
// followed; what another user could have put there while the root was open to others is left
// out and named (`Listing::refused`). A folder the user names in the setting may be shared on
// purpose: everything in it is read, whoever owns it or the way to it. Everything here reads the
// file system and may run on any thread; what it reads is treated as untrusted and bounded.
class VdirFolder {
public:
    static constexpr qint64 maxItemBytes = 1024 * 1024;
    static constexpr int maxItems = 20000;           // of each calendar or list
    static constexpr qsizetype maxTextLength = 4096; // characters of a title or a name

    // Whose folders and files below the root are read: the user's own alone, or anyone's.
    enum class Whose { own, anyone };

    // The state of the root, numbered like the access states the services log.
    enum class Access { notDetermined = 0, denied = 2, fullAccess = 3 };

    struct Calendar {
        QString path;
        QString title; // `displayname`, else the folder's name
        NotchColor color;
        int overLimit = 0; // its items beyond `maxItems`, of whatever kind
        HeldFolder folder; // the folder listed, held: its items are read in it
    };

    // What identifies an unchanged file.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    struct Item {
        QString path;
        QString id;       // the path below the root
        int calendar = 0; // index into `Listing::calendars`
        Stamp stamp;
        QByteArray name; // in its calendar's folder
    };

    // Something below the root left out as not the user's, and why, in words for the log
    // ("папка пользователя nobody").
    struct Refusal {
        QString path;
        QString cause;
    };

    struct Listing {
        std::vector<Calendar> calendars;
        std::vector<Item> items; // in order of their ids
        QStringList folders;     // the root and every calendar folder, to be watched
        int oversized = 0;       // items skipped for their size
        int overLimit = 0;       // items of a calendar beyond its `maxItems`
        // Temporary files a write aside left behind (`isTemporary` names), to be removed.
        QStringList leftovers;
        Whose whose = Whose::own;
        std::vector<Refusal> refused; // in the order met
    };

    // The root: the `calendar.folder` setting when it holds one ("~/" is the home folder), else
    // ~/.calendars when it exists, else $XDG_DATA_HOME/calendars.
    static QString root(const std::optional<QString>& setting);
    // The folders `root` chooses from, in its order: the setting's alone when it holds one.
    static QStringList candidates(const std::optional<QString>& setting);
    // Whose is read below `root`: the user's own in the default roots, anyone's elsewhere (a
    // folder only the setting names).
    static Whose whoseUnder(const QString& root);

    // Listable: full access; there but not listable, or (a default root) reached through a folder
    // or link that is not the user's (FolderTrust): denied; missing: not determined.
    static Access access(const QString& root);

    // Every calendar and item under `root` (of `whose`, by default as `whoseUnder` says); none
    // when the root cannot be listed or (of the user's own) the way to it is not the user's.
    static std::optional<Listing> list(const QString& root);
    static std::optional<Listing> list(const QString& root, Whose whose);

    // The items left out for the limit of the calendars `holds` marks (by index). A reader counts
    // those of calendars that hold its kind of item: the items past the limit are not read, and a
    // calendar of events is no reason to say that to-dos are missing, nor the other way round.
    static int leftOut(const Listing& listing, const std::vector<bool>& holds);

    // The contents of a listed item, opened in its calendar's held folder, when it can be read,
    // is not larger than `maxItemBytes` and (in the user's own places) is still the user's own
    // plain file; `files`, when given, names one not taken.
    static std::optional<QByteArray> read(const Listing& listing, const Item& item,
                                          OwnFileReader* files = nullptr);
    // Whether nothing is at a listed item's name in its folder any more (renamed or removed).
    static bool isGone(const Listing& listing, const Item& item);

    // The item's id when it names a plain `.ics` file inside the root (no way out of it), else
    // none.
    static std::optional<QString> itemPath(const QString& root, const QString& id);

    // The template for `mkstemp` of a file written aside an item file named `name`, in the same
    // folder: hidden, so no reader lists it.
    static QByteArray temporaryTemplate(const QByteArray& name);
    // Whether a file name is one `temporaryTemplate` makes, and nothing else.
    static bool isTemporary(const QByteArray& name);

    // `text` cut to `maxTextLength` characters.
    static QString bounded(const QString& text);

    // Whether `data` holds `word` in any letter case.
    static bool mentions(const QByteArray& data, QByteArrayView word);
};

} // namespace quillmere
