#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The three persisted switches. Each property is a view onto its key in the user-defaults store
// (QSettings), not a cached copy, so every instance reads what any instance wrote, and all live
// instances announce a write.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOnboraded READ isOnboraded WRITE setIsOnboraded NOTIFY isOnboradedChanged)
    Q_PROPERTY(bool isEnhancementOn READ isEnhancementOn WRITE setIsEnhancementOn NOTIFY
                   isEnhancementOnChanged)
    Q_PROPERTY(bool isUpgradeOn READ isUpgradeOn WRITE setIsUpgradeOn NOTIFY isUpgradeOnChanged)

public:
    explicit SettingsModel(QObject* parent = nullptr);
    ~SettingsModel() override;

    // Reads are safe from any thread; writes belong to the main thread.
    bool isOnboraded() const;
    bool isEnhancementOn() const;
    bool isUpgradeOn() const;

    void setIsOnboraded(bool value);
    // Turning the enhancement off turns the upgrade off too.
    void setIsEnhancementOn(bool value);
    void setIsUpgradeOn(bool value);

signals:
    void isOnboradedChanged();
    void isEnhancementOnChanged();
    void isUpgradeOnChanged();

private:
    enum class Key { Onboarded, Enhancement, Upgrade };
    static void write(Key key, bool value);
    void announce(Key key);
};
