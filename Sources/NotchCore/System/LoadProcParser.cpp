/*
 * Parses the texts of /proc/stat, /proc/meminfo and /proc/net/dev into `LoadSource` readings by
 * slicing string views, without copying. The helpers strip blanks, split lines and read one
 * unsigned number that must end at a blank or at the end of the text. A malformed value in a
 * matched stat or meminfo line gives no reading at all. In the net/dev text, a malformed interface
 * line is only skipped.
 */
#include "NotchCore/System/LoadProcParser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillmere {

namespace {

using std::uint64_t;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

bool isBlank(char c) {
    // Only spaces and tabs count as blanks. `trimmed` also drops a trailing '\r', but only at the
    // end.
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The next line of `text`, which loses it.
std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a newline the whole remaining text is the line, and the text becomes empty.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The next unsigned number in `text` after blanks; none when something else stands there.
std::optional<uint64_t> nextNumber(std::string_view& text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    // `from_chars` rejects empty text, a sign and a value beyond 64 bits. The end check rejects
    // text such as "12ab".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || (end != text.data() + text.size() && !isBlank(*end))) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

uint64_t saturatingKibibytes(uint64_t kib) {
    constexpr uint64_t limit = std::numeric_limits<uint64_t>::max() / 1024;
    // A value in kibibytes that would overflow when multiplied by 1024 becomes the maximum instead
    // of wrapping.
    return kib > limit ? std::numeric_limits<uint64_t>::max() : kib * 1024;
}

} // namespace

std::optional<LoadSource::Ticks> LoadProcParser::cpuTicks(std::string_view stat) {
    while (!stat.empty()) {
        std::string_view line = nextLine(stat);
        // The blank after "cpu" picks the all-processor line and skips per-processor lines such as
        // "cpu0".
        if (line.substr(0, 4) != "cpu " && line.substr(0, 4) != "cpu\t") {
            continue;
        }
        line.remove_prefix(3);
        // user nice system idle iowait irq softirq steal guest guest_nice; older kernels
        // give fewer.
        uint64_t fields[8] = {};
        int count = 0;
        // At most eight fields are read, so guest fields and anything after them are ignored.
        while (count < 8) {
            if (trimmed(line).empty()) {
                break;
            }
            const std::optional<uint64_t> value = nextNumber(line);
            if (!value) {
                return std::nullopt;
            }
            fields[count++] = *value;
        }
        // With four to seven fields, the missing ones stay zero.
        if (count < 4) {
            return std::nullopt;
        }
        // With user 100, system 50, idle 800, iowait 50 and the rest 0, busy is 150 and the total
        // is 1000.
        const double busy = double(fields[0]) + double(fields[1]) + double(fields[2]) +
                            double(fields[5]) + double(fields[6]) + double(fields[7]);
        const double idle = double(fields[3]) + double(fields[4]);
        return LoadSource::Ticks{busy, busy + idle};
    }
    return std::nullopt;
}

std::optional<LoadSource::Memory> LoadProcParser::memory(std::string_view meminfo) {
    std::optional<uint64_t> total;
    std::optional<uint64_t> available;
    // The loop stops once both keys are found. Other lines are never checked, and a repeated key
    // seen before that overwrites the earlier value.
    while (!meminfo.empty() && !(total && available)) {
        const std::string_view line = nextLine(meminfo);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, colon);
        std::optional<uint64_t>* slot = key == "MemTotal"       ? &total
                                        : key == "MemAvailable" ? &available
                                                                : nullptr;
        if (!slot) {
            continue;
        }
        std::string_view rest = trimmed(line.substr(colon + 1));
        // Values are in kibibytes ("kB"); a line without the unit is taken as bytes.
        bool kib = false;
        // "16384 kB" becomes 16384 × 1024 bytes.
        if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "kB") {
            kib = true;
            rest = trimmed(rest.substr(0, rest.size() - 2));
        }
        const std::optional<uint64_t> value = nextNumber(rest);
        if (!value || !trimmed(rest).empty()) {
            return std::nullopt;
        }
        *slot = kib ? saturatingKibibytes(*value) : *value;
    }
    if (!total || !available) {
        return std::nullopt;
    }
    // Available is capped at the total, so used never wraps: a total of 16 with 20 available gives
    // 0 used.
    return LoadSource::Memory{*total - std::min(*available, *total), *total};
}

std::optional<LoadSource::NetworkBytes>
LoadProcParser::networkBytes(std::string_view netdev,
                             const std::function<bool(std::string_view)>& counts) {
    LoadSource::NetworkBytes sum;
    bool anyInterface = false;
    while (!netdev.empty()) {
        const std::string_view line = nextLine(netdev);
        // "  eth0: rx_bytes rx_packets ... (8 receive fields) tx_bytes ..."; the two header
        // lines have no colon.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = trimmed(line.substr(0, colon));
        if (name.empty()) {
            continue;
        }
        std::string_view rest = line.substr(colon + 1);
        // Field 0 is received bytes, and field 8 is the first transmit field, sent bytes. Later
        // fields are not read.
        uint64_t fields[9] = {};
        bool complete = true;
        for (uint64_t& field : fields) {
            const std::optional<uint64_t> value = nextNumber(rest);
            if (!value) {
                complete = false;
                break;
            }
            field = *value;
        }
        if (!complete) {
            continue;
        }
        // The line counts as an interface even when `counts` rejects it or is empty, so such a
        // text gives zeros rather than no reading.
        anyInterface = true;
        if (counts && counts(name)) {
            // Sums saturate: a counter of an absurd size must not wrap to a small rate.
            sum.received = fields[0] > kMax - sum.received ? kMax : sum.received + fields[0];
            sum.sent = fields[8] > kMax - sum.sent ? kMax : sum.sent + fields[8];
        }
    }
    if (!anyInterface) {
        return std::nullopt;
    }
    return sum;
}

} // namespace quillmere
