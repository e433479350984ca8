/*
 * Loads Qt's translations first and the explorer's own second, because Qt searches the translator
 * installed last before the earlier ones.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace explorer {

void InstallTranslations(QCoreApplication &app) {
    // The application, as parent, owns an installed translator; one that loads nothing is deleted
    // at once.
    auto *qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto *own = new QTranslator(&app);
    const QString folder = QStringLiteral(":/i18n");
    // Without a translation for the language, English (and its plurals).
    if (own->load(QLocale(), QStringLiteral("explorer"), QStringLiteral("_"), folder) ||
        own->load(QStringLiteral("explorer_en"), folder))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}

}  // namespace explorer
