#pragma once
// Windows: asks the system not to suspend while the calling thread says so
// (its request lasts until the same thread withdraws it). True when the
// system took the request. Linux has no such call: the dialog asks the
// desktop's session services instead.

bool KitKeepSystemAwake(bool bAwake);
