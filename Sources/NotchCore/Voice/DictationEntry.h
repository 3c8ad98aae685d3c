#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>
#include <QUuid>

namespace quillmere {

// One entry of the dictation history: a delivered text and the engine that recognised it.
struct DictationEntry {
    QUuid id;
    QString text;
    Date date = 0;
    QString engine;

    friend bool operator==(const DictationEntry&, const DictationEntry&) = default;
};

} // namespace quillmere
