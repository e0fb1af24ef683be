#pragma once
// Windows: asks the system not to suspend while a transfer runs, with the
// reason it shows for the request (`powercfg /requests`). The dialog's sleep
// inhibition holds one (app/SleepInhibitorWin.cpp); Linux has no such call,
// and its inhibition asks the desktop's session services instead
// (app/SleepInhibitorLinux.cpp).

#include <string>

class CKeepAwake
{
public:
    CKeepAwake() = default;
    ~CKeepAwake() { Release(); }
    CKeepAwake(const CKeepAwake&) = delete;
    CKeepAwake& operator=(const CKeepAwake&) = delete;

    // True when the system took the request. A power request with the reason
    // first; where the system refuses one, the calling thread's execution
    // state, which has no reason and lasts until the same thread releases it.
    bool Acquire(const std::string& strWhy);
    void Release();
    bool IsHeld() const { return m_hRequest != nullptr || m_bThreadState; }

private:
    void* m_hRequest = nullptr;
    bool m_bThreadState = false;
};
