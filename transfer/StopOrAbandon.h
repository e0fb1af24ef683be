#pragma once
// What every owner of a client socket does before it lets go of a transfer:
// stop it, wait for its sender while serving the sender's synchronous calls
// (a sender blocked in a progress hand-over could not end otherwise), and
// abandon a sender that will not end in time (a read hung on a dead disk), so
// that nothing it uses is ever freed under it.

#include <chrono>
#include <memory>

#include "transfer/RescueClientSocket.h"

// How long an owner waits for a stopped sender before abandoning it: the
// dialog's 1000 checks 10 ms apart. A stop is seen within one 5 ms pause or
// one read of the file, so only a sender stuck outside the socket waits so long.
constexpr std::chrono::milliseconds SENDER_STOP_WAIT{10'000};

// Stops the transfer unless it has been stopped already or its sender has ended
// (Close, which notifies the owner like any Close), then waits up to `limit`
// for the sender, serving its calls and, in the dialog, its window's events
// without user input (KitWaitServingResponsive). True once the sender has ended: the owner
// may destroy the socket or keep it to read its outcome.
bool StopAndWaitServing(CRescueClientSocket& socket, std::chrono::milliseconds limit);

// Lets a sender that would not end run out on its own: its thread is detached,
// the file's lock given up, and the socket it still uses kept alive, and
// reachable, for the rest of the process.
void AbandonClientSocket(std::unique_ptr<CRescueClientSocket> pSocket);

// Stop, wait while serving, or abandon: true when the sender has ended and
// pSocket still holds the socket; false when it was abandoned and pSocket is
// empty.
template <class TSocket>
bool StopOrAbandon(std::unique_ptr<TSocket>& pSocket, std::chrono::milliseconds limit = SENDER_STOP_WAIT)
{
    if (!pSocket || StopAndWaitServing(*pSocket, limit))
        return true;
    AbandonClientSocket(std::unique_ptr<CRescueClientSocket>(pSocket.release()));
    return false;
}
