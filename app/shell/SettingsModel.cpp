/*
 * Exposes three stored booleans, read straight from QSettings on every access. Each write is
 * flushed and then announced by every live model, so views bound to different models stay in step.
 */
#include "shell/SettingsModel.h"

#include <QList>
#include <QSettings>

namespace {

// Every live model, so that a write through one is announced by all. Main thread only.
QList<SettingsModel*>& liveModels() {
    static QList<SettingsModel*> models;
    return models;
}

// Reads are not cached, so a value written through another model is seen at once.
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
    write(Key::Onboarded, value);
}

void SettingsModel::setIsEnhancementOn(bool value) {
    write(Key::Enhancement, value);
    // Turning enhancement off also turns the upgrade off; turning it on leaves the upgrade as it
    // was.
    if (!isEnhancementOn())
        write(Key::Upgrade, false);
}

void SettingsModel::setIsUpgradeOn(bool value) {
    write(Key::Upgrade, value);
}

void SettingsModel::write(Key key, bool value) {
    const char* name = key == Key::Onboarded     ? "isOnboarded"
                       : key == Key::Enhancement ? "isEnhancementOn"
                                                 : "isUpgradeOn";
    QSettings settings;
    settings.setValue(QLatin1String(name), value);
    // The value is flushed to storage before any model announces the change.
    settings.sync();
    // Each model, this one included, signals even when the stored value did not change.
    for (SettingsModel* model : liveModels())
        model->announce(key);
}

void SettingsModel::announce(Key key) {
    switch (key) {
    case Key::Onboarded:
        emit isOnboradedChanged();
        break;
    case Key::Enhancement:
        emit isEnhancementOnChanged();
        break;
    case Key::Upgrade:
        emit isUpgradeOnChanged();
        break;
    }
}
