// libFuzzer's entry for the client's receive path (FuzzClientReceive.cpp).
#include <QCoreApplication>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    // The client socket's notifications need a Qt application on this thread;
    // it lives until the process ends.
    static QCoreApplication* s_pApp = new QCoreApplication(*pArgc, *pArgv);
    (void)s_pApp;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    return FuzzClientReceive({pData, nSize});
}
