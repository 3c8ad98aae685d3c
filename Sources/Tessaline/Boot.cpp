// The entry point that perl calls: the whole bridge starts here and then owns standard input and
// standard output.
#include "Platform/Runtime/Allocation.h"
#include "Tessaline/Bridge.h"
#include "Tessaline/CommandReader.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef TESSALINE_FRAMEWORK_PATH
#error "TESSALINE_FRAMEWORK_PATH names the now-playing provider the bridge opens"
#endif

namespace {

using namespace quillmere;

constexpr const char* providerFileName = "libNowPlayingMPRIS.so";

struct Running {
    NowPlayingFramework framework;
    LineWriter writer{stdout};
    Bridge bridge{framework, writer};
    CommandReader reader{bridge};
};

// The provider's file in this library's own folder; null when the folder cannot be told.
const char* providerBesideSelf(const void* self) {
    static char path[4096];
    Dl_info info;
    if (dladdr(self, &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    const char* slash = strrchr(info.dli_fname, '/');
    if (slash == nullptr) {
        return nullptr;
    }
    const int written =
        snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(slash - info.dli_fname),
                 info.dli_fname, providerFileName);
    return written > 0 && static_cast<size_t>(written) < sizeof path ? path : nullptr;
}

void* commandThread(void* context) {
    auto* running = static_cast<Running*>(context);
    running->reader.command_loop(STDIN_FILENO, running->writer);
}

} // namespace

// Called by perl as an extension's boot function; the interpreter's arguments are not used.
extern "C" __attribute__((visibility("default"))) void boot_QuillmereMedia(void*, void*) {
    // Kept for the life of the process: other threads use it until the process ends.
    auto* running = createObject<Running>();
    if (running == nullptr) {
        return;
    }
    const char* path = NowPlayingFramework::path(
        TESSALINE_FRAMEWORK_PATH,
        providerBesideSelf(reinterpret_cast<const void*>(&boot_QuillmereMedia)));
    switch (running->framework.bind(path)) {
    case NowPlayingFramework::Binding::notLoadable:
        fprintf(stderr, "MediaRemote не загрузился: %s\n", running->framework.loaderError());
        running->writer.write_error("dlopen");
        return;
    case NowPlayingFramework::Binding::lacksNowPlayingInfo:
        running->writer.write_error("symbols");
        return;
    case NowPlayingFramework::Binding::bound:
        break;
    }

    // Whole lines leave in one write where they fit: each writer flushes after its line.
    setvbuf(stdout, nullptr, _IOFBF, 65536);
    running->bridge.start();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, commandThread, running) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // Without its input thread the bridge could not notice that its peer is gone.
        fputs("не удалось запустить поток команд\n", stderr);
        running->writer.close_for_exit();
        _exit(1);
    }

    CFRunLoopRun();
}
