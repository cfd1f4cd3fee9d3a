#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(QString *error)
{
    // Owned by the application, so it lasts as long as the texts it gives.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" is the catalogue that brings qtbase's and the other modules'.
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qt"),
                          QStringLiteral("_"), folder)) {
        delete translator;
        *error = QStringLiteral("as traduções do Qt para pt_BR não foram encontradas em %1 "
                                "(pacote qt6-translations-l10n)")
                     .arg(folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
