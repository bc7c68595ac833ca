// Ctrl-C and SIGTERM as a program that stops in two steps sees them: the first asks it to stop
// at the next safe point, a second one to stop at once.
#pragma once

#include <signal.h>

namespace platform {

class CancelSignal;

// While it lives, the first SIGINT or SIGTERM triggers `first`; the next one triggers `again`
// as well and gives both signals their default action back, so that a third one ends the
// process as it would have without this. At its end the actions it found are put back. The two
// cancel signals must outlive it. One route at a time: a second one replaces the first.
class StopSignalRoute {
public:
    StopSignalRoute(const CancelSignal& first, const CancelSignal& again);
    ~StopSignalRoute();
    StopSignalRoute(const StopSignalRoute&) = delete;
    StopSignalRoute& operator=(const StopSignalRoute&) = delete;

    // False when the handlers could not be installed: the signals keep their actions.
    bool Installed() const { return installed_; }

private:
    bool installed_ = false;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace platform
