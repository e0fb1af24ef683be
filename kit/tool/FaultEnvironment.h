#pragma once
// Failure injection for tests that run a whole program: the faults to arm are
// named in the environment variable RESCUE_KIT_FAULTS, read once at start.
//
//   RESCUE_KIT_FAULTS=point[:error[:skip]][,point...]
//
// point is one of socket, connect, send, receive, open, read, thread-start,
// hang; error is an errno number (default EIO); skip is how many calls at that
// point succeed first (default 0). Unknown or malformed entries are ignored:
// a program never fails to start because of this variable.

void KitArmFaultsFromEnvironment();
