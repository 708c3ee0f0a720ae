#include "shell/SettingsModel.h"

#include <QList>
#include <QSettings>

namespace {

// Every live model, so that a write through one is announced by all. Main thread only.
QList<SettingsModel*>& liveModels() {
    static QList<SettingsModel*> models;
    return models;
}

bool readBool(const char* key, bool fallback) {
    return QSettings().value(QLatin1String(key), fallback).toBool();
}

} // namespace

SettingsModel::SettingsModel(QObject* parent)
    : QObject(parent) {
    liveModels().append(this);
}

SettingsModel::~SettingsModel() {
    liveModels().removeOne(this);
}

bool SettingsModel::isOnboraded() const {
    return readBool("isOnboarded", false);
}
bool SettingsModel::isEnhancementOn() const {
    return readBool("isEnhancementOn", true);
}
bool SettingsModel::isUpgradeOn() const {
    return readBool("isUpgradeOn", true);
}

void SettingsModel::setIsOnboraded(bool value) {
    write(Key::onboarded, value);
}

void SettingsModel::setIsEnhancementOn(bool value) {
    write(Key::enhancement, value);
    if (!isEnhancementOn())
        write(Key::upgrade, false);
}

void SettingsModel::setIsUpgradeOn(bool value) {
    write(Key::upgrade, value);
}

void SettingsModel::write(Key key, bool value) {
    const char* name = key == Key::onboarded     ? "isOnboarded"
                       : key == Key::enhancement ? "isEnhancementOn"
                                                 : "isUpgradeOn";
    QSettings settings;
    settings.setValue(QLatin1String(name), value);
    settings.sync();
    for (SettingsModel* model : liveModels())
        model->announce(key);
}

void SettingsModel::announce(Key key) {
    switch (key) {
    case Key::onboarded:
        emit isOnboradedChanged();
        break;
    case Key::enhancement:
        emit isEnhancementOnChanged();
        break;
    case Key::upgrade:
        emit isUpgradeOnChanged();
        break;
    }
}
