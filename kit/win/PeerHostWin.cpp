#include "kit/PeerHost.h"

#include "kit/win/WinApi.h"

bool KitShutdownSend(std::intptr_t nSocket)
{
    return ::shutdown(static_cast<SOCKET>(nSocket), SD_SEND) == 0;
}

bool KitResetOnClose(std::intptr_t nSocket)
{
    const linger lingerOpt{1, 0};
    return ::setsockopt(static_cast<SOCKET>(nSocket), SOL_SOCKET, SO_LINGER,
                        reinterpret_cast<const char*>(&lingerOpt), sizeof lingerOpt) == 0;
}
