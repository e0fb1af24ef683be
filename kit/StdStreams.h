#pragma once
// The standard streams of a program, the same on every system.

// Standard output and error carry exactly the bytes written, with "\n" line
// ends on every system (Windows would add a "\r" before each): scripts and
// the JSON lines read the same everywhere. Called once at start.
void KitUseExactStandardStreams();

// A window program started from a console prints there, as a terminal tool
// would, when its output goes nowhere else (Windows starts window programs
// without one). Nothing to do on Linux. Called before the first output.
void KitUseParentConsole();
