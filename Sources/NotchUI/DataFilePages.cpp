#include "NotchUI/DataFilePages.h"

#include "NotchUI/WholePages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unicode/uvernum.h>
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

struct Range {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// One line of /proc/self/maps: "start-end perms offset device inode   path".
struct Mapping {
    Range range;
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
    out = {{start, end}, std::strcmp(perms, "r--p") == 0, path};
    return true;
}

// ICU's data: the one large object of its data library, which holds no pointers to relocate.
// The library's other read-only pages may hold relocated ones and are left alone.
Range icuData() {
    void* data = dlsym(RTLD_DEFAULT, "icudt" U_ICU_VERSION_SHORT "_dat");
    Dl_info info{};
    void* entry = nullptr;
    if (!data || dladdr1(data, &info, &entry, RTLD_DL_SYMENT) == 0 || !entry) {
        return {};
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    return {start, start + symbol->st_size};
}

// Calls visit(range) for every read-only private mapping of a font file, then for ICU's data.
// Reads the list a line at a time into one small buffer: it runs while the program idles, which
// should not grow for it.
template <class Visit> void forEachRange(Visit&& visit) {
    if (std::FILE* maps = std::fopen("/proc/self/maps", "re")) {
        char* line = nullptr;
        std::size_t capacity = 0;
        while (getline(&line, &capacity, maps) > 0) {
            Mapping mapping;
            // A page that was written to would lose what was written: only what FreeType maps.
            if (parse(line, mapping) && mapping.readOnlyPrivate &&
                DataFilePages::isFontFile(mapping.path)) {
                visit(mapping.range);
            }
        }
        std::free(line);
        std::fclose(maps);
    }
    if (const Range data = icuData(); data.end > data.start) {
        visit(data);
    }
}

} // namespace

bool DataFilePages::isFontFile(std::string_view path) {
    const auto endsWith = [path](std::string_view suffix) {
        return path.size() >= suffix.size() &&
               std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc") || endsWith(".otc");
}

std::size_t DataFilePages::giveBack() {
    std::size_t given = 0;
    forEachRange([&](Range range) {
        const WholePages pages = WholePages::inside(range.start, range.end - range.start);
        if (pages.bytes() > 0 &&
            madvise(reinterpret_cast<void*>(pages.begin), pages.bytes(), MADV_DONTNEED) == 0) {
            given += pages.bytes();
        }
    });
    return given;
}

std::size_t DataFilePages::resident() {
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        return 0;
    }
    std::size_t bytes = 0;
    forEachRange([&](Range range) {
        const WholePages pages = WholePages::inside(range.start, range.end - range.start);
        // One 64-bit entry a page; bit 63 tells that the page is in memory.
        for (std::uintptr_t at = pages.begin; at < pages.end; at += pages.pageSize) {
            std::uint64_t entry = 0;
            const auto offset = static_cast<off_t>(at / pages.pageSize * sizeof entry);
            if (pread(pagemap, &entry, sizeof entry, offset) == sizeof entry && entry >> 63 & 1) {
                bytes += pages.pageSize;
            }
        }
    });
    close(pagemap);
    return bytes;
}

} // namespace quillmere
