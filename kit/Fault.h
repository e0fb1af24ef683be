#pragma once
// Failure injection for tests: makes one platform call on the transfer path fail
// with a chosen error code. Disarmed, it costs one relaxed atomic load per call.

#include <atomic>
#include <cstdint>
#include <vector>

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

// Harness hooks, for driving the transfer core with neither a connection nor a
// thread per input (the fuzzers). Off by default; each costs one relaxed atomic
// load where it is consulted.
// Every Send of the process appends its bytes to *pSink and takes them all;
// null sends for real again. The caller keeps the vector alive meanwhile.
void KitCaptureSends(std::vector<std::uint8_t>* pSink);
// CKitThread::Begin runs its procedure to the end on the calling thread before
// it returns, so the thread has ended once it is started.
void KitRunThreadsInline(bool bInline);

namespace kit_detail {
extern std::atomic<int> g_nArmedFaults;
extern std::atomic<std::vector<std::uint8_t>*> g_pSendCapture;
extern std::atomic<bool> g_bThreadsInline;
bool TakeFaultSlow(EFaultPoint point, int& nError);
} // namespace kit_detail

inline bool KitTakeFault(EFaultPoint point, int& nError)
{
    return kit_detail::g_nArmedFaults.load(std::memory_order_relaxed) != 0 &&
           kit_detail::TakeFaultSlow(point, nError);
}
