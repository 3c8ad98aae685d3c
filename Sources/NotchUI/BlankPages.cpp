#include "NotchUI/BlankPages.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmere {

namespace {

struct Pages {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::size_t size = 0;
};

// The whole pages that lie inside [data, data + size).
Pages wholePages(const unsigned char* data, std::size_t size) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    Pages out;
    if (pageSize <= 0 || !data) {
        return out;
    }
    out.size = static_cast<std::size_t>(pageSize);
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    out.begin = (start + out.size - 1) / out.size * out.size;
    out.end = std::max(out.begin, (start + size) / out.size * out.size);
    return out;
}

// Which of the pages are in memory, one byte a page; empty when that cannot be told.
std::vector<unsigned char> inMemory(const Pages& pages) {
    std::vector<unsigned char> out((pages.end - pages.begin) /
                                   std::max<std::size_t>(pages.size, 1));
    if (!out.empty() &&
        mincore(reinterpret_cast<void*>(pages.begin), pages.end - pages.begin, out.data()) != 0) {
        out.clear();
    }
    return out;
}

// The store's image when it is one in the program's memory, else none.
QImage* imageOf(QBackingStore& store) {
    QPaintDevice* device = store.paintDevice();
    if (!device || device->devType() != QInternal::Image) {
        return nullptr;
    }
    return static_cast<QImage*>(device);
}

bool isBlank(std::uintptr_t page, std::size_t size) {
    const auto* words = reinterpret_cast<const std::uint64_t*>(page);
    return std::all_of(words, words + size / sizeof(std::uint64_t),
                       [](std::uint64_t word) { return word == 0; });
}

} // namespace

std::size_t BlankPages::giveBack(unsigned char* data, std::size_t size) {
    const Pages pages = wholePages(data, size);
    const std::vector<unsigned char> resident = inMemory(pages);
    std::size_t given = 0;
    std::uintptr_t run = 0;
    const auto endRun = [&](std::uintptr_t at) {
        if (run && madvise(reinterpret_cast<void*>(run), at - run, MADV_DONTNEED) == 0) {
            given += at - run;
            given_.push_back({run, at - run});
        }
        run = 0;
    };
    for (std::size_t i = 0; i < resident.size(); ++i) {
        const std::uintptr_t page = pages.begin + i * pages.size;
        if ((resident[i] & 1) && isBlank(page, pages.size)) {
            run = run ? run : page;
        } else {
            endRun(page);
        }
    }
    endRun(pages.end);
    return given;
}

std::size_t BlankPages::giveBack(QBackingStore& store) {
    QImage* image = imageOf(store);
    if (!image) {
        return 0;
    }
    // constBits: the image is the store's own pixels, never a copy of them.
    auto* bits = const_cast<unsigned char*>(image->constBits());
    const auto size = static_cast<std::size_t>(image->sizeInBytes());
    if (image_.start != reinterpret_cast<std::uintptr_t>(bits) || image_.size != size) {
        given_.clear();
    }
    image_ = {reinterpret_cast<std::uintptr_t>(bits), size};
    return giveBack(bits, size);
}

void BlankPages::takeBack(QBackingStore& store) {
    const QImage* image = imageOf(store);
    if (!image || reinterpret_cast<std::uintptr_t>(image->constBits()) != image_.start ||
        static_cast<std::size_t>(image->sizeInBytes()) != image_.size) {
        given_.clear();
        return;
    }
    takeBack();
}

void BlankPages::takeBack() {
    for (const Run& run : given_) {
        // Faults the pages in as a write would, without changing a byte; a kernel older than
        // 5.14 does not know the advice, and the pages come back one fault at a time.
        madvise(reinterpret_cast<void*>(run.start), run.size, MADV_POPULATE_WRITE);
    }
    given_.clear();
}

std::size_t BlankPages::resident(const unsigned char* data, std::size_t size) {
    const Pages pages = wholePages(data, size);
    const std::vector<unsigned char> flags = inMemory(pages);
    return std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return f & 1; }) *
           pages.size;
}

} // namespace quillmere
