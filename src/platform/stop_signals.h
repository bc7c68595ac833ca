// Ctrl-C and SIGTERM as a program that stops in two steps sees them: the first asks it to stop
// at the next safe point, a second one to stop at once.
#pragma once

namespace platform {

class CancelSignal;

// From now on, the first SIGINT or SIGTERM triggers `first`; the next one triggers `again` as
// well and gives both signals back their default action, so that a third one ends the process
// as it would have without this. Both signals must outlive the process's use of them (a
// handler holds their addresses). False when the handlers cannot be installed.
bool RouteStopSignals(const CancelSignal& first, const CancelSignal& again);

}  // namespace platform
