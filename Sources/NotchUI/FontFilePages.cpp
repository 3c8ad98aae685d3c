#include "NotchUI/FontFilePages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmere {

namespace {

// One line of /proc/self/maps: "start-end perms offset device inode   path".
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readOnlyPrivate = false;
    std::string_view path;
};

bool parse(const char* line, Mapping& out) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s %n", &start, &end, perms,
                    &pathAt) != 3 ||
        end <= start) {
        return false;
    }
    std::string_view path(line + pathAt);
    while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) {
        path.remove_suffix(1);
    }
    out = {start, end, std::strcmp(perms, "r--p") == 0, path};
    return true;
}

// Calls visit(start, end) for every read-only private mapping of a font file. Reads the list a
// line at a time into one small buffer: it runs while the program idles, which should not grow.
template <class Visit> void forEachFontMapping(Visit&& visit) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) {
        return;
    }
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, maps) > 0) {
        Mapping mapping;
        // A page that was written to would lose what was written: only what FreeType maps.
        if (parse(line, mapping) && mapping.readOnlyPrivate &&
            FontFilePages::isFontFile(mapping.path)) {
            visit(mapping.start, mapping.end);
        }
    }
    std::free(line);
    std::fclose(maps);
}

} // namespace

bool FontFilePages::isFontFile(std::string_view path) {
    const auto endsWith = [path](std::string_view suffix) {
        return path.size() >= suffix.size() &&
               std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc") || endsWith(".otc");
}

std::size_t FontFilePages::giveBack() {
    std::size_t given = 0;
    forEachFontMapping([&given](std::uintptr_t start, std::uintptr_t end) {
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) {
            given += end - start;
        }
    });
    return given;
}

std::size_t FontFilePages::resident() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0 || pageSize <= 0) {
        if (pagemap >= 0) {
            close(pagemap);
        }
        return 0;
    }
    const auto page = static_cast<std::uintptr_t>(pageSize);
    std::size_t bytes = 0;
    forEachFontMapping([&](std::uintptr_t start, std::uintptr_t end) {
        // One 64-bit entry a page; bit 63 tells that the page is in memory.
        for (std::uintptr_t at = start; at < end; at += page) {
            std::uint64_t entry = 0;
            const auto offset = static_cast<off_t>(at / page * sizeof entry);
            if (pread(pagemap, &entry, sizeof entry, offset) == sizeof entry && entry >> 63 & 1) {
                bytes += page;
            }
        }
    });
    close(pagemap);
    return bytes;
}

} // namespace quillmere
