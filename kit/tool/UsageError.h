#pragma once
// A usage error where a person can see it. Windows gives a console program
// started from a shortcut or Explorer a console of its own, which closes as
// the program exits: an error written there flashes by unread. Then the error
// also goes to a message box. A console shared with a shell, standard error
// redirected (a script, a scheduler's log) and a session nobody sees (a
// service, a task run logged off, where a box would wait for ever) keep to
// standard error alone; so does every Linux terminal.

#include <string>

class IMessageBoxes;

struct SConsoleFacts
{
    int nAttached = 0;            // processes on this console (GetConsoleProcessList), 0 for none
    bool bErrorOnConsole = false; // standard error is that console, not a file or a pipe
    bool bInteractive = false;    // the session's window station is one a person sees
};

// This process's facts, gathered only as far as they can still decide it;
// all false on Linux.
SConsoleFacts KitConsoleFacts();

// The console is the program's alone and goes when it exits.
bool KitConsoleGoesWithProgram(const SConsoleFacts& facts);

// Shows strText (already written to standard error) in a box captioned
// strCaption when the facts say the console goes with the program: through
// pBoxes, or the system's own box where it is null. Returns whether it did.
bool KitShowUsageErrorBox(const std::string& strText, const std::string& strCaption,
                          const SConsoleFacts& facts = KitConsoleFacts(), IMessageBoxes* pBoxes = nullptr);

// The system's message box with an OK button: MessageBoxW on Windows; on
// Linux, where no usage box is ever shown, standard error.
IMessageBoxes& KitSystemMessageBoxes();
