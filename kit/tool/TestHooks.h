#pragma once
// The one place a tool lets a test reach into it from outside. The shipped
// tools link kit/tool/NoTestHooks.cpp, which does nothing, so no shipped
// program reads or names a test's variable; the tests start hooked copies that
// link tests/hooks/TestHooks.cpp instead, which reads them (its header comment
// lists them). Called once at the start of main, before anything else runs.
void KitArmTestHooks();
