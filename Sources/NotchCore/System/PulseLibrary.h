#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

#include <memory>

// Every libpulse function the program calls, by its name without the "pa_" prefix.
#define QUILLMERE_PULSE_FUNCTIONS(X)                                                               \
    X(context_connect)                                                                             \
    X(context_disconnect)                                                                          \
    X(context_errno)                                                                               \
    X(context_get_server_info)                                                                     \
    X(context_get_sink_info_by_index)                                                              \
    X(context_get_sink_info_list)                                                                  \
    X(context_get_state)                                                                           \
    X(context_new_with_proplist)                                                                   \
    X(context_set_default_sink)                                                                    \
    X(context_set_sink_mute_by_index)                                                              \
    X(context_set_sink_volume_by_index)                                                            \
    X(context_set_state_callback)                                                                  \
    X(context_set_subscribe_callback)                                                              \
    X(context_subscribe)                                                                           \
    X(context_unref)                                                                               \
    X(cvolume_init)                                                                                \
    X(gettimeofday)                                                                                \
    X(operation_unref)                                                                             \
    X(proplist_free)                                                                               \
    X(proplist_gets)                                                                               \
    X(proplist_new)                                                                                \
    X(proplist_sets)                                                                               \
    X(stream_connect_record)                                                                       \
    X(stream_disconnect)                                                                           \
    X(stream_drop)                                                                                 \
    X(stream_get_state)                                                                            \
    X(stream_new)                                                                                  \
    X(stream_peek)                                                                                 \
    X(stream_readable_size)                                                                        \
    X(stream_set_read_callback)                                                                    \
    X(stream_set_state_callback)                                                                   \
    X(stream_unref)                                                                                \
    X(strerror)                                                                                    \
    X(threaded_mainloop_free)                                                                      \
    X(threaded_mainloop_get_api)                                                                   \
    X(threaded_mainloop_lock)                                                                      \
    X(threaded_mainloop_new)                                                                       \
    X(threaded_mainloop_signal)                                                                    \
    X(threaded_mainloop_start)                                                                     \
    X(threaded_mainloop_stop)                                                                      \
    X(threaded_mainloop_unlock)                                                                    \
    X(threaded_mainloop_wait)                                                                      \
    X(timeval_add)

namespace quillmere {

// libpulse, opened when sound is first needed rather than linked: the library and the dozen under
// it (libsndfile and its codecs among them) would otherwise load at every start. Only its headers
// are used at build time; `pa.context_connect(...)` calls `pa_context_connect`.
struct PulseLibrary {
#define QUILLMERE_PULSE_MEMBER(name) decltype(&pa_##name) name = nullptr;
    QUILLMERE_PULSE_FUNCTIONS(QUILLMERE_PULSE_MEMBER)
#undef QUILLMERE_PULSE_MEMBER

    static constexpr const char* soname = "libpulse.so.0";

    // The run's table, opened on the first call and kept to the end. None when the library or one
    // of its functions is missing: the callers then work as without a reachable sound server,
    // and `sharedFailure()` says why.
    static const PulseLibrary* shared();
    static QString sharedFailure();

    // Opens `library` and resolves every function. None, with `failure` saying what is missing,
    // when it cannot be opened or lacks a function.
    static std::unique_ptr<PulseLibrary> open(const char* library, QString& failure);
};

} // namespace quillmere
