#include "NotchCore/Support/ProcessHeap.h"

#include "NotchCore/Support/Log.h"

#include <malloc.h>

#include <mutex>

namespace quillmere {

void ProcessHeap::keepLargeBlocksMapped() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (mallopt(M_MMAP_THRESHOLD, mappedBlockBytes) != 1) {
            qCWarning(Log::app()) << "Порог отображаемых блоков памяти не установлен";
        }
    });
}

void ProcessHeap::returnFreePages() {
    malloc_trim(0);
}

} // namespace quillmere
