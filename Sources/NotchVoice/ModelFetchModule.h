#pragma once

// The model download's network transfer lives in a module of its own (libQuillmereModelFetch.so),
// opened by path on the first download, so that the program does not load Qt Network at start.
// It exports one C function that fetches one file into `<name>.partial` and renames it. Beside a
// partial file, `<name>.partial.validator` keeps the validators (ETag and Last-Modified) of the
// reply it came from, without which the partial file is not resumed. Every name is made, read,
// renamed and removed in the folder the caller judged and holds, never through a link.

extern "C" {

struct QuillmereFetchResult {
    int kind;         // a FetchFailure::Kind
    int code;         // an HTTP status, where one applies
    char detail[256]; // for the log, never shown
};

struct QuillmereFetchRequest {
    const char* url;
    int folder;             // the folder the file goes in, judged and held by the caller
    const char* name;       // the file's final name in it
    const char* sha256;     // lower-case hex, or empty when unknown
    long long sizeLimit;    // bytes a file may have at most
    long long expectedSize; // the file's published size: any other is not the file
    int maxRedirects;
    // Fewer than `stallBytes` bytes within `stallSeconds` ends the transfer as stalled.
    double stallSeconds;
    long long stallBytes;
    void* context;
    // The bytes of the file on disk so far.
    void (*onBytes)(void* context, long long bytes);
    // Nonzero once the caller wants the transfer to end.
    int (*cancelled)(void* context);
    // Nonzero while requests are not allowed.
    int (*closed)(void* context);
};

// 0 when the file is in place; else 1 with `result` filled.
typedef int (*QuillmereFetchFile)(const QuillmereFetchRequest* request,
                                  QuillmereFetchResult* result);

} // extern "C"
