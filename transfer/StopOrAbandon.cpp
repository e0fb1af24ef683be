#include "transfer/StopOrAbandon.h"

#include <vector>

#include "kit/CmdTarget.h"

bool StopAndWaitServing(CRescueClientSocket& socket, std::chrono::milliseconds limit)
{
    // A stopped transfer is not told again: every Close notifies the owner.
    if (!socket.HasSenderEnded() && !socket.IsStopping())
        socket.Close();
    return KitWaitServingResponsive(limit, [&socket] { return socket.HasSenderEnded(); });
}

void AbandonClientSocket(std::unique_ptr<CRescueClientSocket> pSocket)
{
    if (!pSocket)
        return;
    pSocket->AbandonSender();
    // Still reachable, to the reader and to leak checkers; never freed.
    static auto* s_pAbandoned = new std::vector<CRescueClientSocket*>;
    s_pAbandoned->push_back(pSocket.release());
}
