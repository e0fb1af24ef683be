#pragma once
// rescue-send --scan: knocks at every address of the ranges given for a
// listener on the rescue port and prints those that answered. The status is
// 0 when at least one answered, 4 when none did, 128 plus the signal's number
// when interrupted.

#include "SendOptions.h"
#include "kit/tool/ProcessLimits.h"

// Runs in the program's QCoreApplication; limit is the open-file limit as
// raised before it was created.
int RunScan(const SSendOptions& options, const SOpenFileLimit& limit);
