// bench-stop-latency: how soon the sender ends after the operator's Close when
// the MCU has stopped reading, so that the sender is stuck retrying a send that
// the full socket refuses. This is the wait the dialog makes before it may
// destroy the client socket.
//
//   bench-stop-latency FILE PORT RUNS
//
// Each run connects a client socket to a rescue-peer on 127.0.0.1:PORT started
// with --stop-reading-after, waits until the transfer's data stops moving,
// calls Close and times until HasSenderEnded(). Prints "run K latency_ms=X" per run
// and "stop latency median_ms=X max_ms=Y runs=N". Exit 0, or 1 with the reason.

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/CmdTarget.h"
#include "kit/ErrorText.h"
#include "transfer/RescueClientSocket.h"
#include "transfer/StopOrAbandon.h"

namespace {
using Clock = std::chrono::steady_clock;

// Long enough that a sender still moving bytes is never taken for stuck: a
// refused send is retried at least every 5 ms.
constexpr auto STUCK_AFTER = std::chrono::milliseconds(200);
constexpr auto PHASE_LIMIT = std::chrono::seconds(20);

// Takes the sender's notifications, as the dialog does; the values are not used.
class CNullOwner : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
};

// Runs Qt's event loop (connect, grant) and the sender's synchronous calls
// until pred() holds or the limit passes.
bool Serve(const std::function<bool()>& pred)
{
    const auto deadline = Clock::now() + PHASE_LIMIT;
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        KitServePendingMessages();
    }
    return true;
}

// One run: the latency in milliseconds, or a reason in strWhy.
double MeasureOnce(const std::string& strFile, UINT nPort, std::string& strWhy)
{
    CNullOwner owner;
    auto pSocket = std::make_unique<CRescueClientSocket>(strFile, &owner);
    if (!pSocket->Create()) {
        strWhy = "cannot create a socket: " + GetSystemErrorText(CAsyncSocket::GetLastError());
        return -1;
    }
    if (!pSocket->Connect("127.0.0.1", nPort) && CAsyncSocket::GetLastError() != WSAEWOULDBLOCK) {
        strWhy = "cannot connect: " + GetSystemErrorText(CAsyncSocket::GetLastError());
        return -1;
    }
    if (!Serve([&] { return pSocket->GetPhase() >= ETransferPhase::Sending; }) || pSocket->HasEnded()) {
        strWhy = "no grant from the peer";
        return -1;
    }

    const bool bStuck = Serve([&] {
        if (pSocket->HasSenderEnded())
            return true;
        const STransferProgress progress = pSocket->GetProgress();
        return progress.nPayloadSent > 0 && progress.tTaken - progress.tLastMoved > STUCK_AFTER;
    });
    if (!bStuck || pSocket->HasSenderEnded()) {
        strWhy = "the sender never got stuck: is the peer running with --stop-reading-after, "
                 "and is the file larger than the socket buffers?";
        return -1;
    }

    const auto start = Clock::now();
    pSocket->Close();
    if (!StopOrAbandon(pSocket, PHASE_LIMIT)) {
        strWhy = "the sender did not end after Close";
        return -1;
    }
    const std::chrono::duration<double, std::milli> latency = Clock::now() - start;
    return latency.count();
}

template <class T> bool ParseNumber(std::string_view strValue, T nMin, T nMax, T& nOut)
{
    const auto [pEnd, ec] = std::from_chars(strValue.data(), strValue.data() + strValue.size(), nOut);
    return ec == std::errc() && pEnd == strValue.data() + strValue.size() && nOut >= nMin && nOut <= nMax;
}
} // namespace

int main(int argc, char** argv)
{
    UINT nPort = 0;
    int nRuns = 0;
    if (argc != 4 || !ParseNumber<UINT>(argv[2], 1, 65535, nPort) || !ParseNumber(argv[3], 1, 1000, nRuns)) {
        std::fprintf(stderr, "usage: bench-stop-latency FILE PORT RUNS (PORT 1..65535, RUNS 1..1000)\n");
        return 64;
    }
    QCoreApplication app(argc, argv);

    std::vector<double> latencies;
    for (int k = 1; k <= nRuns; ++k) {
        std::string strWhy;
        const double dMs = MeasureOnce(argv[1], nPort, strWhy);
        if (dMs < 0) {
            std::fprintf(stderr, "bench-stop-latency: run %d: %s\n", k, strWhy.c_str());
            return 1;
        }
        std::printf("run %d latency_ms=%.3f\n", k, dMs);
        latencies.push_back(dMs);
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    const double dMedian = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    std::printf("stop latency median_ms=%.3f max_ms=%.3f runs=%zu\n", dMedian, latencies.back(), n);
    return 0;
}
