#pragma once
// rescue-send's run: the image opened and vouched for, every address's job
// started in turn, the run's deadline, its interrupts and their grace, and the
// one exit status (SendRunExit()) it ends with.

#include "SendOptions.h"
#include "kit/tool/ProcessLimits.h"

// Runs in the program's QCoreApplication; limit is the open-file limit as
// raised before it was created. A sender that would not stop within the
// interrupt's grace ends the process from here, with the run's status.
int RunSend(SSendOptions options, const SOpenFileLimit& limit);
