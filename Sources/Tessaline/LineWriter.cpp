/*
 * Turns now-playing dictionaries into single JSON lines on the output stream. Each public write
 * takes the lock and builds the whole line into line_ through build_track and its field helpers.
 * flush_buffer then writes the line with one fwrite and a flush, and empties the buffer;
 * write_ready skips the buffer and writes a fixed literal. last_artwork_hash_ links one track line
 * to the next: the full artwork goes out only when its hash differs from the last one written, and
 * an idle line or a track without artwork resets it.
 */
#include "Tessaline/LineWriter.h"
#include "Platform/MediaRemote/MediaRemote.h"
#include "Tessaline/ArtworkHash.h"
#include "Tessaline/Base64.h"
#include "Tessaline/JsonText.h"

#include <math.h>
#include <stdlib.h>

namespace quillmere {

namespace {

// A line buffer that grew for a large artwork is given back afterwards.
constexpr size_t keptBufferBytes = 256 * 1024;

// Returns the value only when it is present and of the asked CF type, so a field the player sent
// with another type counts as missing and is left out of the line.
template <typename Ref> Ref valueOfType(CFDictionaryRef info, CFStringRef key, CFTypeID type) {
    CFTypeRef value = CFDictionaryGetValue(info, key);
    return value != nullptr && CFGetTypeID(value) == type ? static_cast<Ref>(value) : nullptr;
}

} // namespace

LineWriter::LineWriter(FILE* output) : output_(output) {}

// Takes the same lock as the buffered writers, so a fixed line cannot land inside one of their
// lines.
void LineWriter::write_line(const char* line) {
    MutexLocker locker(lock_);
    fputs(line, output_);
    fflush(output_);
}

void LineWriter::write_ready() {
    write_line("{\"type\":\"ready\"}\n");
}

void LineWriter::write_error(const char* reason) {
    MutexLocker locker(lock_);
    line_.append("{\"type\":\"error\",\"reason\":\"");
    line_.append(reason);
    line_.append("\"}\n");
    flush_buffer();
}

void LineWriter::write_snapshot(CFDictionaryRef info, int32_t pid, bool playing) {
    MutexLocker locker(lock_);
    // A null or empty dictionary means nothing is playing; resetting the hash makes the next track
    // line send its artwork in full again.
    if (info == nullptr || CFDictionaryGetCount(info) == 0) {
        last_artwork_hash_ = 0;
        line_.append("{\"type\":\"idle\"}\n");
    } else {
        build_track(info, pid, playing);
    }
    flush_buffer();
}

void LineWriter::flush_buffer() {
    // A line whose buffer ran out of memory is dropped rather than written in part. The buffer is
    // cleared in both cases, so no half-built line carries into the next write.
    if (!line_.failed() && line_.size() > 0) {
        fwrite(line_.data(), 1, line_.size(), output_);
        fflush(output_);
    } else if (line_.failed()) {
        fputs("строка не собрана: не хватило памяти\n", stderr);
    }
    line_.clear(keptBufferBytes);
}

void LineWriter::close_for_exit() {
    lock_.lock();
    fflush(output_);
}

void LineWriter::append_string_field(CFDictionaryRef info, CFStringRef key, const char* name) {
    CFStringRef text = valueOfType<CFStringRef>(info, key, CFStringGetTypeID());
    if (text == nullptr) {
        return;
    }
    line_.append(",\"");
    line_.append(name);
    line_.append("\":");
    // The maximum UTF-8 size plus one byte for the terminator. A negative size gives no buffer,
    // and a failed allocation or conversion writes the key with null.
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
    char* utf8 = size >= 0 ? static_cast<char*>(malloc(static_cast<size_t>(size) + 1)) : nullptr;
    if (utf8 != nullptr && CFStringGetCString(text, utf8, size + 1, kCFStringEncodingUTF8)) {
        appendJsonString(line_, utf8);
    } else {
        line_.append("null");
    }
    free(utf8);
}

void LineWriter::append_number_field(CFDictionaryRef info, CFStringRef key, const char* name) {
    CFNumberRef number = valueOfType<CFNumberRef>(info, key, CFNumberGetTypeID());
    double value = 0;
    if (number == nullptr) {
        return;
    }
    CFNumberGetValue(number, kCFNumberDoubleType, &value);
    // A value JSON cannot spell (NaN, infinity) is left out, as if the player had not given it.
    if (!isfinite(value)) {
        return;
    }
    line_.append(",\"");
    line_.append(name);
    line_.append("\":");
    appendFixed(line_, value, 4);
}

// Fields follow type, pid and playing in a fixed order. Each optional field brings its own leading
// comma, so a missing one leaves no gap.
void LineWriter::build_track(CFDictionaryRef info, int32_t pid, bool playing) {
    line_.append("{\"type\":\"track\",\"pid\":");
    appendInteger(line_, pid);
    line_.append(playing ? ",\"playing\":true" : ",\"playing\":false");
    append_string_field(info, CFSTR(MR_INFO_TITLE), "title");
    append_string_field(info, CFSTR(MR_INFO_ARTIST), "artist");
    append_string_field(info, CFSTR(MR_INFO_ALBUM), "album");
    append_string_field(info, CFSTR(MR_INFO_CONTENT_ITEM_IDENTIFIER), "contentID");
    append_string_field(info, CFSTR(MR_INFO_PLAYER_NAME), "playerName");
    append_string_field(info, CFSTR(MR_INFO_PLAYER_DESKTOP_ENTRY), "desktopEntry");
    append_number_field(info, CFSTR(MR_INFO_DURATION), "duration");
    append_number_field(info, CFSTR(MR_INFO_ELAPSED_TIME), "elapsed");
    append_number_field(info, CFSTR(MR_INFO_PLAYBACK_RATE), "rate");

    CFDateRef date = valueOfType<CFDateRef>(info, CFSTR(MR_INFO_TIMESTAMP), CFDateGetTypeID());
    // CFAbsoluteTime counts from 2001, and adding the interval since 1970 gives Unix seconds: an
    // absolute time of 0 becomes 978307200.000. A missing or non-finite date falls back to the
    // current time.
    double unixTime =
        date != nullptr ? CFDateGetAbsoluteTime(date) + kCFAbsoluteTimeIntervalSince1970 : NAN;
    if (!isfinite(unixTime)) {
        unixTime = CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970;
    }
    line_.append(",\"timestamp\":");
    appendFixed(line_, unixTime, 3);

    CFDataRef artwork =
        valueOfType<CFDataRef>(info, CFSTR(MR_INFO_ARTWORK_DATA), CFDataGetTypeID());
    if (artwork == nullptr) {
        last_artwork_hash_ = 0;
    } else {
        // The hash is written on every track line as a decimal string. The base64 bytes follow
        // only when the hash differs from last_artwork_hash_, so an unchanged cover adds only the
        // hash to each line.
        const auto length = static_cast<size_t>(CFDataGetLength(artwork));
        const unsigned char* bytes = CFDataGetBytePtr(artwork);
        const uint64_t hash = artworkHash(bytes, length);
        line_.append(",\"artworkHash\":\"");
        appendUnsigned(line_, hash);
        line_.append('"');
        if (hash != last_artwork_hash_) {
            line_.append(",\"artwork\":\"");
            appendBase64(line_, bytes, length);
            line_.append('"');
            // Only a line that is really written counts as having carried the artwork.
            if (!line_.failed()) {
                last_artwork_hash_ = hash;
            }
        }
    }
    line_.append("}\n");
}

} // namespace quillmere
