#include "kit/Fault.h"

#include <condition_variable>
#include <mutex>

namespace kit_detail {
std::atomic<int> g_nArmedFaults{0};
std::atomic<std::vector<std::uint8_t>*> g_pSendCapture{nullptr};
std::atomic<bool> g_bThreadsInline{false};
} // namespace kit_detail

namespace {
struct SFault
{
    bool bArmed = false;
    int nSkip = 0;
    int nError = 0;
};
std::mutex g_mutex;
SFault g_faults[static_cast<int>(EFaultPoint::Count)];
std::condition_variable g_released;
unsigned g_nReleases = 0; // bumped by every disarm
int g_nHung = 0;
} // namespace

void KitArmFault(EFaultPoint point, int nError, int nSkip)
{
    std::lock_guard lock(g_mutex);
    auto& f = g_faults[static_cast<int>(point)];
    if (!f.bArmed)
        kit_detail::g_nArmedFaults.fetch_add(1);
    f = {true, nSkip, nError};
}

void KitDisarmFaults()
{
    std::lock_guard lock(g_mutex);
    for (auto& f : g_faults)
        f = {};
    kit_detail::g_nArmedFaults.store(0);
    ++g_nReleases;
    g_released.notify_all();
}

int KitHungCount()
{
    std::lock_guard lock(g_mutex);
    return g_nHung;
}

void KitHang()
{
    std::unique_lock lock(g_mutex);
    const unsigned nRelease = g_nReleases;
    ++g_nHung;
    g_released.wait(lock, [nRelease] { return g_nReleases != nRelease; });
    --g_nHung;
}

bool kit_detail::TakeFaultSlow(EFaultPoint point, int& nError)
{
    std::lock_guard lock(g_mutex);
    auto& f = g_faults[static_cast<int>(point)];
    if (!f.bArmed)
        return false;
    if (f.nSkip > 0) {
        --f.nSkip;
        return false;
    }
    nError = f.nError;
    f = {};
    g_nArmedFaults.fetch_sub(1);
    return true;
}

void KitCaptureSends(std::vector<std::uint8_t>* pSink)
{
    kit_detail::g_pSendCapture.store(pSink);
}

void KitRunThreadsInline(bool bInline)
{
    kit_detail::g_bThreadsInline.store(bInline);
}
