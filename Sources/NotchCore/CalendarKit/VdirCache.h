#pragma once

#include "NotchCore/CalendarKit/VdirFolder.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <unordered_map>

namespace quillmere {

// What the calendar and the to-do reader keep of a vdir store between reads: one parsed entry per
// item file, by path, parsed again only when the file's stamp (size, modification time, inode)
// changes. `Entry` is default-constructible and has a `VdirFolder::Stamp stamp` and a
// `bool unreadable`. Not thread-safe: one cache belongs to one worker.
template <typename Entry> class VdirCache {
public:
    // Visits every listed item in order with its entry, parsing the new and changed ones first
    // with `parse(Entry&, const QByteArray& data)` (not called when the file cannot be read: the
    // entry is then unreadable). An item gone since the listing is not visited. Entries of items
    // no longer listed are dropped afterwards. `files`, when given, names an item not taken as
    // the user's own.
    template <typename Parse, typename Visit>
    void update(const VdirFolder::Listing& listing, Parse&& parse, Visit&& visit,
                OwnFileReader* files = nullptr) {
        ++pass_;
        for (const VdirFolder::Item& item : listing.items) {
            auto found = slots_.find(item.path);
            if (found == slots_.end()) {
                found = slots_.try_emplace(item.path).first;
            } else if (!(found->second.entry.stamp == item.stamp)) {
                found->second.entry = Entry();
            } else {
                found->second.pass = pass_;
                visit(item, found->second.entry);
                continue;
            }
            Slot& slot = found->second;
            slot.pass = pass_;
            slot.entry.stamp = item.stamp;
            if (const std::optional<QByteArray> data = VdirFolder::read(listing, item, files)) {
                parse(slot.entry, *data);
            } else if (VdirFolder::isGone(listing, item)) {
                // Renamed or removed since it was listed: not there, rather than unreadable.
                // Kept as unreadable, it would stay so when it comes back with the same stamp.
                slots_.erase(found);
                continue;
            } else {
                slot.entry.unreadable = true;
            }
            visit(item, slot.entry);
        }
        std::erase_if(slots_, [this](const auto& pair) { return pair.second.pass != pass_; });
    }

    void clear() { slots_.clear(); }

private:
    struct Slot {
        Entry entry;
        quint64 pass = 0; // the last update that listed the item
    };
    std::unordered_map<QString, Slot> slots_;
    quint64 pass_ = 0;
};

} // namespace quillmere
