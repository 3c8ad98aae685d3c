// Loaded into the real program before it starts (LD_PRELOAD): each time the program hands a text
// layout a text longer than any before, writes its length as a line to the file that
// QUILLMERE_LAID_OUT names. What the program lays out to show a list then shows whether a row
// cost what it shows or its whole text.
#include <QString>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// QTextLayout::QTextLayout(const QString&, const QFont&, const QPaintDevice*), as the program
// calls it; the toolkit's own is called on.
#define QUILLMERE_LAYOUT_CONSTRUCTOR "_ZN11QTextLayoutC1ERK7QStringRK5QFontPK12QPaintDevice"

extern "C" void quillmereLayoutProbe(void* layout, const QString& text, const void* font,
                                     const void* device) __asm__(QUILLMERE_LAYOUT_CONSTRUCTOR);

namespace {

using Constructor = void (*)(void*, const QString&, const void*, const void*);

std::atomic<qsizetype> longest{0};

void note(qsizetype length) {
    qsizetype before = longest.load();
    while (length > before) {
        if (longest.compare_exchange_weak(before, length)) {
            const char* path = std::getenv("QUILLMERE_LAID_OUT");
            if (path == nullptr) {
                return;
            }
            const int file = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (file >= 0) {
                const std::string line = std::to_string(length) + '\n';
                (void)!::write(file, line.data(), line.size());
                ::close(file);
            }
            return;
        }
    }
}

} // namespace

extern "C" void quillmereLayoutProbe(void* layout, const QString& text, const void* font,
                                     const void* device) {
    static const auto real =
        reinterpret_cast<Constructor>(dlsym(RTLD_NEXT, QUILLMERE_LAYOUT_CONSTRUCTOR));
    note(text.size());
    real(layout, text, font, device);
}
