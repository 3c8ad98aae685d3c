#include "NotchCore/System/ColorSchemeSetting.h"

#include <QFile>

#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#define signals Q_SIGNALS

#include <memory>

namespace quillmere {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

struct SchemaSourceUnref {
    void operator()(GSettingsSchemaSource* source) const { g_settings_schema_source_unref(source); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

// The settings object for the schema, or none (with the reason) when the schema or its key is
// missing: creating settings for a missing schema would abort the program.
Settings openSettings(ColorSchemeSetting::Store store, const std::optional<QString>& folder,
                      QString* error) {
    std::unique_ptr<GSettingsSchemaSource, SchemaSourceUnref> own;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (folder) {
        GError* failure = nullptr;
        own.reset(g_settings_schema_source_new_from_directory(
            QFile::encodeName(*folder).constData(), nullptr, FALSE, &failure));
        if (failure != nullptr) {
            g_error_free(failure);
        }
        source = own.get();
    }
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        source != nullptr
            ? g_settings_schema_source_lookup(source, ColorSchemeSetting::schema, TRUE)
            : nullptr);
    if (!schema) {
        if (error != nullptr) {
            *error = QStringLiteral("нет схемы %1").arg(QLatin1String(ColorSchemeSetting::schema));
        }
        return nullptr;
    }
    if (!g_settings_schema_has_key(schema.get(), ColorSchemeSetting::key)) {
        if (error != nullptr) {
            *error =
                QStringLiteral("в схеме нет ключа %1").arg(QLatin1String(ColorSchemeSetting::key));
        }
        return nullptr;
    }
    GSettingsBackend* backend =
        store == ColorSchemeSetting::Store::readOnly ? g_null_settings_backend_new() : nullptr;
    Settings settings(g_settings_new_full(schema.get(), backend, nullptr));
    if (backend != nullptr) {
        g_object_unref(backend);
    }
    return settings;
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

QString stringValue(GSettings* settings) {
    gchar* text = g_settings_get_string(settings, ColorSchemeSetting::key);
    const QString value = QString::fromUtf8(text);
    g_free(text);
    return value;
}

} // namespace

ColorSchemeSetting::ColorSchemeSetting(Store store, std::optional<QString> schemaFolder)
    : store_(store), schemaFolder_(std::move(schemaFolder)) {}

std::optional<QString> ColorSchemeSetting::value() const {
    const Settings settings = openSettings(store_, schemaFolder_, nullptr);
    if (!settings) {
        return std::nullopt;
    }
    return stringValue(settings.get());
}

bool ColorSchemeSetting::write(bool dark, QString* error) const {
    QString reason;
    const Settings settings = openSettings(store_, schemaFolder_, &reason);
    const char* wanted = dark ? "prefer-dark" : "default";
    if (settings) {
        if (keepsNothing(settings.get())) {
            reason = QStringLiteral("настройки рабочего стола не сохраняются");
        } else if (!g_settings_is_writable(settings.get(), key)) {
            reason = QStringLiteral("ключ %1 закрыт для записи").arg(QLatin1String(key));
        } else if (!g_settings_set_string(settings.get(), key, wanted)) {
            reason = QStringLiteral("запись не принята");
        } else {
            // Written through to the backend's store before we look again.
            g_settings_sync();
            if (stringValue(settings.get()) != QLatin1String(wanted)) {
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
