#pragma once
// The two ways of ending a TCP connection that the simulated MCU needs and Qt's
// sockets do not offer.

#include <cstdint>

// Sends a FIN on a connected socket while it can still receive.
bool KitShutdownSend(std::intptr_t nSocket);
// Makes the socket's close abort the connection with a reset (SO_LINGER 0).
bool KitResetOnClose(std::intptr_t nSocket);
