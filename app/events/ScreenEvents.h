#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class EventManager;

// The usage events a screen reports about itself, for QML: a screen shown, a button tapped.
// Each event is also announced by `tracked`, which is how a view test sees what was reported.
class ScreenEvents : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    // Reports through the shared event manager.
    explicit ScreenEvents(QObject* parent = nullptr);
    explicit ScreenEvents(EventManager& events, QObject* parent = nullptr);

    // "SCREEN_SHOWN" with "Screen Name".
    Q_INVOKABLE void screenShown(const QString& screenName);
    // "BUTTON_TAPPED" with "Button Name".
    Q_INVOKABLE void buttonTapped(const QString& buttonName);

signals:
    void tracked(const QString& name, const QVariantMap& properties);

private:
    EventManager* m_events;
};
