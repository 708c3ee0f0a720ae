#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

class AppCoordinator;

// The shortest time between the start of the start-up sequence and the coordinator's decision.
inline constexpr std::chrono::milliseconds splashMinimum{2920};

// The start-up sequence, run once per launch on the main thread when the root view is first
// shown: it does its start-up work, then lets the coordinator leave the splash no earlier than
// splashMinimum after it began.
QCoro::Task<void> startUp(AppCoordinator* coordinator);
