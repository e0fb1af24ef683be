#pragma once
// Failure injection for tests: makes one platform call on the transfer path fail
// with a chosen error code. Disarmed, it costs one relaxed atomic load per call.

#include <atomic>

enum class EFaultPoint
{
    Socket,
    Connect,
    Send,
    Receive,
    Open,
    Read,
    ThreadStart,
    Hang, // a file read that does not return until the faults are disarmed
    Count
};

// The next nSkip calls at point succeed; the one after fails with nError.
void KitArmFault(EFaultPoint point, int nError, int nSkip = 0);
// Also releases every call hung at EFaultPoint::Hang.
void KitDisarmFaults();
// The number of calls hung at EFaultPoint::Hang right now.
int KitHungCount();
// Blocks the calling thread until the faults are disarmed (what the Hang point does).
void KitHang();

namespace kit_detail {
extern std::atomic<int> g_nArmedFaults;
bool TakeFaultSlow(EFaultPoint point, int& nError);
} // namespace kit_detail

inline bool KitTakeFault(EFaultPoint point, int& nError)
{
    return kit_detail::g_nArmedFaults.load(std::memory_order_relaxed) != 0 &&
           kit_detail::TakeFaultSlow(point, nError);
}
