#pragma once

#include "workflow/AppServices.h"

#include <QCoro/QCoroTask>

class AppCoordinator;

// The start-up sequence, run once per launch on the main thread when the root
// view is first shown: obtains the access token and installs it as the "token"
// header of every later request (a failure is reported once and queued as an
// error box; the app then runs without a token), and lets the coordinator leave
// the splash no earlier than the services' splashMinimum after it began, or at once when
// getting the token took longer.
QCoro::Task<void> startUp(AppCoordinator* coordinator, AppServices services = {});
