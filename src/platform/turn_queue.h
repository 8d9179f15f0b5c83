#pragma once

#include <QObject>

#include <functional>

// Work that may wait a moment but should not pile up in one turn of the event loop: ten runs that
// end together each look through the process table and write their records, and done back to back
// that holds the window for all ten. Posted work runs later on the calling thread, one piece per
// turn of the event loop, in the order posted, so that timers, input and painting come between two
// pieces. Work whose context object is destroyed before its turn is dropped.
namespace TurnQueue {

void post(QObject *context, std::function<void()> work);

} // namespace TurnQueue
