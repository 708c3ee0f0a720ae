#pragma once

#include "workflow/AppServices.h"

#include <QCoro/QCoroTask>
#include <chrono>

class AppCoordinator;

// The shortest time between the start of the start-up sequence and the
// coordinator's decision.
inline constexpr std::chrono::milliseconds defaultSplashMinimum{2920};

// The floor in force: defaultSplashMinimum unless a test set another.
std::chrono::milliseconds splashMinimum();
// Test seam: a shorter floor for a fast suite; the app never calls it.
void setSplashMinimumForTesting(std::chrono::milliseconds minimum);

// The start-up sequence, run once per launch on the main thread when the root
// view is first shown: obtains the access token and installs it as the "token"
// header of every later request (a failure is reported once and queued as an
// error box; the app then runs without a token), and lets the coordinator leave
// the splash no earlier than splashMinimum() after it began, or at once when
// getting the token took longer.
QCoro::Task<void> startUp(AppCoordinator* coordinator, AppServices services = {});
