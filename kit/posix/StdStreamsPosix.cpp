#include "kit/StdStreams.h"

void KitUseExactStandardStreams() {}

void KitUseParentConsole() {}
