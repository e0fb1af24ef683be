#include "kit/PeerHost.h"

#include <sys/socket.h>

bool KitShutdownSend(std::intptr_t nSocket)
{
    return ::shutdown(static_cast<int>(nSocket), SHUT_WR) == 0;
}

bool KitResetOnClose(std::intptr_t nSocket)
{
    const linger lingerOpt{1, 0};
    return ::setsockopt(static_cast<int>(nSocket), SOL_SOCKET, SO_LINGER, &lingerOpt, sizeof lingerOpt) == 0;
}
