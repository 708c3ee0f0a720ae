#pragma once

#include <QString>
#include <functional>

// Background-task grants: time the system grants an exchange to finish while the app is in the
// background. A grant is begun with an expiry handler and ended by its identifier; the system
// calls the expiry handler when the granted time runs out, and that handler must end the grant.
class BackgroundTasks {
public:
    using Identifier = qint64;
    static constexpr Identifier invalid = 0;

    virtual ~BackgroundTasks() = default;

    // Returns a valid identifier, or `invalid` when no grant could be had.
    virtual Identifier begin(const QString& name, std::function<void()> expiryHandler) = 0;
    // Ending `invalid` or an already ended grant does nothing.
    virtual void end(Identifier identifier) = 0;

    // The process-wide grants, the desktop form (a NetworkManager is handed others in tests).
    static BackgroundTasks& shared();
};
