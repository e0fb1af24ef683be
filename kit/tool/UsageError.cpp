/*
 * Judges from the console facts whether an error would vanish with its window, and only then
 * repeats it in a message box and returns true.
 */
#include "kit/tool/UsageError.h"

#include "kit/MessageBox.h"

bool KitConsoleGoesWithProgram(const SConsoleFacts& facts)
{
    return facts.nAttached == 1 && facts.bErrorOnConsole && facts.bInteractive;
}

bool KitShowUsageErrorBox(const std::string& strText, const std::string& strCaption,
                          const SConsoleFacts& facts, IMessageBoxes* pBoxes)
{
    if (!KitConsoleGoesWithProgram(facts))
        return false;
    (pBoxes ? *pBoxes : KitSystemMessageBoxes()).MessageBox(strText, strCaption, MB_OK | MB_ICONHAND);
    return true;
}
