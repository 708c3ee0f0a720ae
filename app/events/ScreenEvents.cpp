/*
 * Lets QML report screen and button events. Each event goes to the injected event manager, or to
 * the shared one when none was given, and is then re-emitted as a signal.
 */
#include "events/ScreenEvents.h"

#include "events/EventManager.h"
#include "events/UsageEvent.h"

ScreenEvents::ScreenEvents(QObject* parent)
    : QObject(parent)
    , m_events(nullptr) {}

ScreenEvents::ScreenEvents(EventManager& events, QObject* parent)
    : QObject(parent)
    , m_events(&events) {}

namespace {

void report(EventManager* events, ScreenEvents& reporter, const UsageEvent& event) {
    // The shared manager is reached only when something is reported.
    (events ? *events : EventManager::shared()).track(event);
    // value_or supplies an empty map for an event without a property, since the signal has no
    // optional argument.
    emit reporter.tracked(event.name(), event.properties().value_or(QVariantMap()));
}

} // namespace

void ScreenEvents::screenShown(const QString& screenName) {
    report(m_events, *this, UsageEvent::screenShown(screenName));
}

void ScreenEvents::buttonTapped(const QString& buttonName) {
    report(m_events, *this, UsageEvent::buttonTapped(buttonName));
}
