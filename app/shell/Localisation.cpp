/*
 * Loads the compiled English table and installs it; the translator is a child of the application
 * object.
 */
#include "shell/Localisation.h"

#include <QCoreApplication>
#include <QTranslator>

bool installLocalisation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral(":/i18n/pellora_en.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
