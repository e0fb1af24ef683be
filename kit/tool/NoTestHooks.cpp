#include "kit/tool/TestHooks.h"

// What a shipped tool links: its behaviour is its command line's alone.
void KitArmTestHooks() {}
