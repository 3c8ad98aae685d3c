// Fuzzes the settings file's reading: whatever bytes a version holds, the reader ends, and what it
// takes, written again by IniText, reads back whole (no line dropped) to the very same text; the
// judgement against the version before it never takes a key from a damaged version away.
#include "NotchCore/Support/IniReader.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/SettingsText.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quillmere;

// A damaged count in a streamed list makes Qt reserve gigabytes, and it takes a refused
// reservation as none: the sanitizer refuses one as the system would, rather than call it a crash.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const IniReader::Read read = IniReader::read(bytes);
    const QByteArray written = IniText::write(read.values);
    const IniReader::Read again = IniReader::read(written);
    if (!again.dropped.isEmpty() || !again.ended || IniText::write(again.values) != written) {
        std::abort();
    }
    // The same bytes as the version after one that held every key it reads and one more.
    QMap<QString, QVariant> known = read.values;
    known.insert(QStringLiteral("fuzz.known"), 1);
    const SettingsText::Values judged = SettingsText::read(bytes, &known);
    if (!judged.lacking || (!read.dropped.isEmpty() && !judged.damaged())) {
        std::abort();
    }
    return 0;
}
