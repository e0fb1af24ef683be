#pragma once
// Windows: asks the system not to suspend while the calling thread says so
// (its request lasts until the same thread withdraws it). True when the
// system took the request. The dialog's sleep inhibition calls it
// (app/SleepInhibitorWin.cpp); Linux has no such call, and its inhibition
// asks the desktop's session services instead (app/SleepInhibitorLinux.cpp).

bool KitKeepSystemAwake(bool bAwake);
