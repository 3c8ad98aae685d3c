#include "NotchUI/BlankPages.h"

#include "NotchUI/WholePages.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintDevice>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmere {

namespace {

// The whole pages that lie inside [data, data + size).
WholePages wholePages(const unsigned char* data, std::size_t size) {
    return WholePages::inside(reinterpret_cast<std::uintptr_t>(data), size);
}

// Which of the pages are in memory, one byte a page; empty when that cannot be told.
std::vector<unsigned char> inMemory(const WholePages& pages) {
    std::vector<unsigned char> out(pages.bytes() / std::max<std::size_t>(pages.pageSize, 1));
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
    const WholePages pages = wholePages(data, size);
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
        const std::uintptr_t page = pages.begin + i * pages.pageSize;
        if ((resident[i] & 1) && isBlank(page, pages.pageSize)) {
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
    const WholePages pages = wholePages(data, size);
    const std::vector<unsigned char> flags = inMemory(pages);
    return std::count_if(flags.begin(), flags.end(), [](unsigned char f) { return f & 1; }) *
           pages.pageSize;
}

} // namespace quillmere
