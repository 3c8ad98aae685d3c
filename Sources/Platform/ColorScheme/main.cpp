// quillmere-color-scheme [--schemas DIR] [--read-only] get | set VALUE
//
// Reads or writes the desktop's light/dark preference (GSettings org.gnome.desktop.interface,
// key color-scheme) for the application, which keeps GIO, its settings backend and their threads
// out of its own process: each use is one short run of this tool.
//   get         prints the stored value
//   set VALUE   stores VALUE, waits until the backend has it and prints the value read back
//   --schemas   compiled schemas to use instead of the installed ones
//   --read-only a backend that refuses every write
// Exit status: 0 done; 2 usage; 3 no such schema; 4 the schema lacks the key; 5 the desktop's
// settings are kept nowhere; 6 the key cannot be written; 7 the write was refused; 8 the value
// read back is not the one written.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* schemaId = "org.gnome.desktop.interface";
constexpr const char* keyName = "color-scheme";

enum Status : int {
    done = 0,
    usage = 2,
    noSchema = 3,
    noKey = 4,
    keptNowhere = 5,
    notWritable = 6,
    refused = 7,
    notKept = 8,
};

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SourceUnref {
    void operator()(GSettingsSchemaSource* source) const { g_settings_schema_source_unref(source); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

int printUsage() {
    std::fputs("usage: quillmere-color-scheme [--schemas DIR] [--read-only] get | set VALUE\n",
               stderr);
    return usage;
}

// GLib falls back to a backend in memory when the desktop's own is missing: a value written
// there reaches nobody.
bool keepsNothing(GSettings* settings) {
    GSettingsBackend* backend = nullptr;
    g_object_get(settings, "backend", &backend, nullptr);
    const bool inMemory =
        backend != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") == 0;
    if (backend != nullptr) {
        g_object_unref(backend);
    }
    return inMemory;
}

std::string stringValue(GSettings* settings) {
    gchar* text = g_settings_get_string(settings, keyName);
    std::string value = text != nullptr ? text : "";
    g_free(text);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const char* schemas = nullptr;
    bool readOnly = false;
    int at = 1;
    for (; at < argc; ++at) {
        if (std::strcmp(argv[at], "--schemas") == 0 && at + 1 < argc) {
            schemas = argv[++at];
        } else if (std::strcmp(argv[at], "--read-only") == 0) {
            readOnly = true;
        } else {
            break;
        }
    }
    const int left = argc - at;
    const bool get = left == 1 && std::strcmp(argv[at], "get") == 0;
    const bool set = left == 2 && std::strcmp(argv[at], "set") == 0;
    if (!get && !set) {
        return printUsage();
    }

    // Creating settings for a missing schema or key would abort: both are looked up first.
    std::unique_ptr<GSettingsSchemaSource, SourceUnref> own;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (schemas != nullptr) {
        GError* failure = nullptr;
        own.reset(g_settings_schema_source_new_from_directory(schemas, nullptr, FALSE, &failure));
        if (failure != nullptr) {
            g_error_free(failure);
        }
        source = own.get();
    }
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        source != nullptr ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr);
    if (!schema) {
        return noSchema;
    }
    if (!g_settings_schema_has_key(schema.get(), keyName)) {
        return noKey;
    }
    GSettingsBackend* backend = readOnly ? g_null_settings_backend_new() : nullptr;
    std::unique_ptr<GSettings, ObjectUnref> settings(
        g_settings_new_full(schema.get(), backend, nullptr));
    if (backend != nullptr) {
        g_object_unref(backend);
    }

    if (get) {
        std::printf("%s\n", stringValue(settings.get()).c_str());
        return done;
    }
    const char* wanted = argv[at + 1];
    if (keepsNothing(settings.get())) {
        return keptNowhere;
    }
    if (!g_settings_is_writable(settings.get(), keyName)) {
        return notWritable;
    }
    if (!g_settings_set_string(settings.get(), keyName, wanted)) {
        return refused;
    }
    // Written through to the backend's store before we look again.
    g_settings_sync();
    const std::string stored = stringValue(settings.get());
    std::printf("%s\n", stored.c_str());
    return stored == wanted ? done : notKept;
}
