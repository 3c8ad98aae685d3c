/*
 * Loads qtbase_<language code> from Qt's translations folder and installs it on the application;
 * English is skipped.
 */
#include "Quillmere/QtTranslations.h"

#include "NotchCore/Support/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quillmere {

bool QtTranslations::install(L10n::Language language, QCoreApplication& app) {
    if (language == L10n::Language::english) {
        return false;
    }
    const QString name = QStringLiteral("qtbase_") + L10n::code(language);
    // Parented to app, so an installed translator lives as long as the application; one that fails
    // to load is deleted at once.
    auto* translator = new QTranslator(&app);
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Нет перевода Qt %1: стандартные окна останутся на английском")
                   .arg(name);
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace quillmere
