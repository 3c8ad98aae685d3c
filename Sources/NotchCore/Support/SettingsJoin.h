#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace quillmere {

// Joins two sides' settings grown from one version.
class SettingsJoin {
public:
    // Our values joined with theirs key by key, both grown from `base`: a key only one side
    // changed (or removed) takes that side's; one both changed keeps ours, and counts in
    // `bothChanged`. Values are compared as the file holds them, whatever type each came as.
    static QMap<QString, QVariant> joined(const QMap<QString, QVariant>& base,
                                          const QMap<QString, QVariant>& ours,
                                          const QMap<QString, QVariant>& theirs, int& bothChanged);

    SettingsJoin() = delete;
};

} // namespace quillmere
