#include "NotchCore/System/ColorSchemeSetting.h"

#include "NotchCore/Support/LoadedLibrary.h"

#include <QFile>

#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#define signals Q_SIGNALS

#include <memory>

namespace quillmere {

namespace {

// GIO is opened when the setting is first used, not linked: it and the libraries it needs would
// otherwise load, and be searched for every symbol, at each start of the program.
struct Gio {
    decltype(&g_free) free = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_strcmp0) strcmp0 = nullptr;
    decltype(&g_type_name) typeName = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_object_get) objectGet = nullptr;
    decltype(&g_settings_schema_source_get_default) sourceDefault = nullptr;
    decltype(&g_settings_schema_source_new_from_directory) sourceFromDirectory = nullptr;
    decltype(&g_settings_schema_source_lookup) sourceLookup = nullptr;
    decltype(&g_settings_schema_source_unref) sourceUnref = nullptr;
    decltype(&g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&g_settings_schema_has_key) schemaHasKey = nullptr;
    decltype(&g_null_settings_backend_new) nullBackend = nullptr;
    decltype(&g_settings_new_full) settingsNew = nullptr;
    decltype(&g_settings_get_string) getString = nullptr;
    decltype(&g_settings_is_writable) isWritable = nullptr;
    decltype(&g_settings_set_string) setString = nullptr;
    decltype(&g_settings_sync) sync = nullptr;

    // None when the library or one of its functions is missing.
    static const Gio* shared() {
        static const std::optional<Gio> gio = load();
        return gio ? &*gio : nullptr;
    }

private:
    static std::optional<Gio> load() {
        LoadedLibrary loaded("libgio-2.0.so.0");
        Gio gio;
        loaded.resolve(gio.free, "g_free");
        loaded.resolve(gio.errorFree, "g_error_free");
        loaded.resolve(gio.strcmp0, "g_strcmp0");
        loaded.resolve(gio.typeName, "g_type_name");
        loaded.resolve(gio.objectUnref, "g_object_unref");
        loaded.resolve(gio.objectGet, "g_object_get");
        loaded.resolve(gio.sourceDefault, "g_settings_schema_source_get_default");
        loaded.resolve(gio.sourceFromDirectory, "g_settings_schema_source_new_from_directory");
        loaded.resolve(gio.sourceLookup, "g_settings_schema_source_lookup");
        loaded.resolve(gio.sourceUnref, "g_settings_schema_source_unref");
        loaded.resolve(gio.schemaUnref, "g_settings_schema_unref");
        loaded.resolve(gio.schemaHasKey, "g_settings_schema_has_key");
        loaded.resolve(gio.nullBackend, "g_null_settings_backend_new");
        loaded.resolve(gio.settingsNew, "g_settings_new_full");
        loaded.resolve(gio.getString, "g_settings_get_string");
        loaded.resolve(gio.isWritable, "g_settings_is_writable");
        loaded.resolve(gio.setString, "g_settings_set_string");
        loaded.resolve(gio.sync, "g_settings_sync");
        if (!loaded.complete()) {
            return std::nullopt;
        }
        // Kept open for the rest of the run: GLib's types cannot be unloaded.
        loaded.keep();
        return gio;
    }
};

struct Unref {
    void operator()(gpointer object) const { Gio::shared()->objectUnref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

struct SchemaSourceUnref {
    void operator()(GSettingsSchemaSource* source) const { Gio::shared()->sourceUnref(source); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { Gio::shared()->schemaUnref(schema); }
};

// The settings object for the schema, or none (with the reason) when the schema or its key is
// missing: creating settings for a missing schema would abort the program.
Settings openSettings(const Gio& gio, ColorSchemeSetting::Store store,
                      const std::optional<QString>& folder, QString* error) {
    std::unique_ptr<GSettingsSchemaSource, SchemaSourceUnref> own;
    GSettingsSchemaSource* source = gio.sourceDefault();
    if (folder) {
        GError* failure = nullptr;
        own.reset(gio.sourceFromDirectory(QFile::encodeName(*folder).constData(), nullptr, FALSE,
                                          &failure));
        if (failure != nullptr) {
            gio.errorFree(failure);
        }
        source = own.get();
    }
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        source != nullptr ? gio.sourceLookup(source, ColorSchemeSetting::schema, TRUE) : nullptr);
    if (!schema) {
        if (error != nullptr) {
            *error = QStringLiteral("нет схемы %1").arg(QLatin1String(ColorSchemeSetting::schema));
        }
        return nullptr;
    }
    if (!gio.schemaHasKey(schema.get(), ColorSchemeSetting::key)) {
        if (error != nullptr) {
            *error =
                QStringLiteral("в схеме нет ключа %1").arg(QLatin1String(ColorSchemeSetting::key));
        }
        return nullptr;
    }
    GSettingsBackend* backend =
        store == ColorSchemeSetting::Store::readOnly ? gio.nullBackend() : nullptr;
    Settings settings(gio.settingsNew(schema.get(), backend, nullptr));
    if (backend != nullptr) {
        gio.objectUnref(backend);
    }
    return settings;
}

// GLib falls back to a backend in memory when the desktop's own is missing: a value written
// there reaches nobody.
bool keepsNothing(const Gio& gio, GSettings* settings) {
    GSettingsBackend* backend = nullptr;
    gio.objectGet(settings, "backend", &backend, nullptr);
    const bool inMemory = backend != nullptr && gio.strcmp0(gio.typeName(G_OBJECT_TYPE(backend)),
                                                            "GMemorySettingsBackend") == 0;
    if (backend != nullptr) {
        gio.objectUnref(backend);
    }
    return inMemory;
}

QString stringValue(const Gio& gio, GSettings* settings) {
    gchar* text = gio.getString(settings, ColorSchemeSetting::key);
    const QString value = QString::fromUtf8(text);
    gio.free(text);
    return value;
}

} // namespace

struct ColorSchemeSetting::Opened {
    Settings settings;
    QString error;
};

ColorSchemeSetting::ColorSchemeSetting(Store store, std::optional<QString> schemaFolder)
    : store_(store), schemaFolder_(std::move(schemaFolder)) {}

const ColorSchemeSetting::Opened& ColorSchemeSetting::opened() const {
    if (!opened_) {
        auto opened = std::make_shared<Opened>();
        opened->settings = openSettings(*Gio::shared(), store_, schemaFolder_, &opened->error);
        opened_ = std::move(opened);
    }
    return *opened_;
}

std::optional<QString> ColorSchemeSetting::value() const {
    const Gio* gio = Gio::shared();
    if (gio == nullptr) {
        return std::nullopt;
    }
    const Opened& open = opened();
    if (!open.settings) {
        return std::nullopt;
    }
    return stringValue(*gio, open.settings.get());
}

bool ColorSchemeSetting::write(bool dark, QString* error) const {
    const Gio* gio = Gio::shared();
    if (gio == nullptr) {
        if (error != nullptr) {
            *error = QStringLiteral("нет библиотеки GIO");
        }
        return false;
    }
    const Opened& open = opened();
    QString reason = open.error;
    GSettings* const settings = open.settings.get();
    const char* wanted = dark ? "prefer-dark" : "default";
    if (settings) {
        if (keepsNothing(*gio, settings)) {
            reason = QStringLiteral("настройки рабочего стола не сохраняются");
        } else if (!gio->isWritable(settings, key)) {
            reason = QStringLiteral("ключ %1 закрыт для записи").arg(QLatin1String(key));
        } else if (!gio->setString(settings, key, wanted)) {
            reason = QStringLiteral("запись не принята");
        } else {
            // Written through to the backend's store before we look again.
            gio->sync();
            if (stringValue(*gio, settings) != QLatin1String(wanted)) {
                reason = QStringLiteral("значение не сохранилось");
            } else {
                return true;
            }
        }
    }
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

} // namespace quillmere
