// The prober against real hosts on loopback addresses: simulated MCUs that
// answer, addresses where nothing listens, hosts that never answer. Every
// address here is in 127.0.0.0/8.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kit/IPv4Text.h"
#include "probe/HostProber.h"
#include "probe/ProbeRange.h"
#include "support/LoopbackHosts.h"
#include "support/PeerHost.h"
#include "support/PlatformErrors.h"

namespace {
using namespace std::chrono_literals;

// Far more than any probe needs past its timeout, even on a loaded machine,
// and far less than the minutes a connect to a silent host takes when nothing
// gives up on it.
constexpr auto TIMEOUT_MARGIN = 10s;

std::uint32_t Ip(const std::string& strText)
{
    return KitParseIPv4(strText).value_or(0);
}

// One search, and everything it reported.
struct SProbeRun
{
    explicit SProbeRun(const SProbeSettings& settings, std::function<void(CHostProber&)> onResult = {})
        : onEach(std::move(onResult)), prober(
                                           settings,
                                           [this](const SProbeResult& result) {
                                               if (nFinished > 0)
                                                   bReportedAfterFinish = true;
                                               results.push_back(result);
                                               if (onEach)
                                                   onEach(prober);
                                           },
                                           [this] { ++nFinished; })
    {
    }

    bool Run(const std::vector<std::uint32_t>& addresses)
    {
        prober.Start(addresses);
        return ServeUntil([&] { return nFinished > 0; });
    }

    const SProbeResult* Find(std::uint32_t nAddress) const
    {
        const auto it = std::find_if(results.begin(), results.end(),
                                     [&](const SProbeResult& r) { return r.nAddress == nAddress; });
        return it == results.end() ? nullptr : &*it;
    }

    std::function<void(CHostProber&)> onEach;
    std::vector<SProbeResult> results;
    int nFinished = 0;
    bool bReportedAfterFinish = false;
    CHostProber prober; // last: it goes first
};

enum class EHost
{
    Answering, // a simulated MCU listens
    Refusing,  // nothing listens: the system answers with a reset
    Silent,    // a listener that takes nothing and refuses nothing
};

struct SHostCase
{
    const char* pszAddress;
    EHost eHost;
};

const SHostCase g_hosts[] = {
    {"127.77.0.1", EHost::Answering}, {"127.77.0.2", EHost::Refusing}, {"127.77.0.3", EHost::Silent},
    {"127.77.0.4", EHost::Answering}, {"127.77.0.5", EHost::Refusing}, {"127.77.0.6", EHost::Silent},
    {"127.77.0.7", EHost::Answering},
};

// The simulated MCUs on the answering addresses (and its own 127.0.0.1), and a
// silent host on each silent address, all at the MCUs' port.
struct SLoopbackHosts
{
    template <class TCases> SLoopbackHosts(const TCases& cases, const QStringList& peerArgs)
    {
        std::vector<std::string> answering;
        for (const SHostCase& c : cases)
            if (c.eHost == EHost::Answering)
                answering.push_back(c.pszAddress);
        pPeer = std::make_unique<CPeerHost>(ListenOn(answering) + peerArgs);
        if (!pPeer->IsRunning())
            return;
        for (const SHostCase& c : cases)
            if (c.eHost == EHost::Silent)
                silent.push_back(std::make_unique<CSilentHost>(c.pszAddress, pPeer->GetPort()));
    }
    bool IsReady() const
    {
        return pPeer->IsRunning() &&
               std::all_of(silent.begin(), silent.end(), [](const auto& pHost) { return pHost->IsReady(); });
    }

    std::unique_ptr<CPeerHost> pPeer;
    std::vector<std::unique_ptr<CSilentHost>> silent;
};

void ExpectEndedAsItsHost(const SProbeResult& result, EHost eHost, const SProbeSettings& settings)
{
    switch (eHost) {
    case EHost::Answering:
        EXPECT_EQ(result.eEnd, EProbeEnd::Answered);
        break;
    case EHost::Refusing:
        EXPECT_EQ(result.eEnd, EProbeEnd::Failed);
        EXPECT_EQ(result.nError, ERR_CONNECTION_REFUSED);
        break;
    case EHost::Silent:
        EXPECT_EQ(result.eEnd, EProbeEnd::TimedOut);
        // Given its whole timeout, and ended by it rather than by the system.
        EXPECT_GE(result.Elapsed(), settings.timeout);
        EXPECT_LT(result.Elapsed(), settings.timeout + TIMEOUT_MARGIN);
        break;
    }
}

TEST(HostProber, EachHostEndsAsItBehaves_AndNoListenerReceivesAByte)
{
    // Raw discard: the simulated MCU counts every byte that arrives, parsed or not.
    const SLoopbackHosts hosts(g_hosts, {"--raw-discard"});
    ASSERT_TRUE(hosts.IsReady());
    SProbeSettings settings;
    settings.nPort = hosts.pPeer->GetPort();
    std::vector<std::uint32_t> addresses;
    for (const SHostCase& c : g_hosts)
        addresses.push_back(Ip(c.pszAddress));

    SProbeRun run(settings);
    ASSERT_TRUE(run.Run(addresses));
    EXPECT_EQ(run.nFinished, 1);
    EXPECT_FALSE(run.prober.IsRunning());
    EXPECT_EQ(run.results.size(), std::size(g_hosts));
    for (const SHostCase& c : g_hosts) {
        SCOPED_TRACE(c.pszAddress);
        const SProbeResult* pResult = run.Find(Ip(c.pszAddress));
        ASSERT_NE(pResult, nullptr);
        ExpectEndedAsItsHost(*pResult, c.eHost, settings);
    }

    // One connection per answering address, each ended by the prober before
    // a single byte: no MCU could have taken it for a rescue.
    const auto nAnswering = static_cast<std::size_t>(std::count_if(
        std::begin(g_hosts), std::end(g_hosts), [](auto& c) { return c.eHost == EHost::Answering; }));
    ASSERT_TRUE(ServeUntil([&] { return DoneLines(*hosts.pPeer).size() >= nAnswering; }));
    hosts.pPeer->Stop();
    EXPECT_EQ(DoneLines(*hosts.pPeer).size(), nAnswering);
    for (const std::string& strLine : DoneLines(*hosts.pPeer))
        EXPECT_EQ(LineField(strLine, "bytes"), "0") << strLine;
}

TEST(HostProber, ASlash22IsSearchedAtMost128AtOnceAndEveryProbeEndsWithinItsBound)
{
    const SHostCase hostsInRange[] = {
        {"127.78.0.10", EHost::Answering},  {"127.78.1.200", EHost::Answering},
        {"127.78.3.254", EHost::Answering}, {"127.78.2.7", EHost::Silent},
        {"127.78.3.1", EHost::Silent},
    };
    const SLoopbackHosts hosts(hostsInRange, {});
    ASSERT_TRUE(hosts.IsReady());
    std::vector<std::uint32_t> addresses;
    ASSERT_EQ(ExpandProbeRanges({"127.78.0.0/22"}, addresses), "");
    ASSERT_EQ(addresses.size(), 1022u);
    SProbeSettings settings;
    settings.nPort = hosts.pPeer->GetPort();
    ASSERT_EQ(settings.nAtOnce, 128u);
    ASSERT_EQ(settings.timeout, 300ms);

    SProbeRun run(settings);
    ASSERT_TRUE(run.Run(addresses));
    EXPECT_EQ(run.nFinished, 1);
    EXPECT_FALSE(run.bReportedAfterFinish);
    // Every address once, each ended one of the three ways within its bound.
    ASSERT_EQ(run.results.size(), addresses.size());
    std::set<std::uint32_t> seen;
    for (const SProbeResult& result : run.results)
        seen.insert(result.nAddress);
    EXPECT_EQ(seen.size(), addresses.size());
    // The bound on concurrency held, and was used.
    EXPECT_EQ(run.prober.GetMostAtOnce(), 128u);
    for (const SProbeResult& result : run.results) {
        SCOPED_TRACE(KitIPv4Text(result.nAddress));
        const auto pHost =
            std::find_if(std::begin(hostsInRange), std::end(hostsInRange),
                         [&](const SHostCase& c) { return Ip(c.pszAddress) == result.nAddress; });
        ExpectEndedAsItsHost(result, pHost == std::end(hostsInRange) ? EHost::Refusing : pHost->eHost,
                             settings);
    }
}

TEST(HostProber, StopFromAResultClosesTheRestAndFinishesOnce)
{
    const SHostCase hostsToStop[] = {
        {"127.79.0.1", EHost::Answering},
        {"127.79.0.2", EHost::Silent},
        {"127.79.0.3", EHost::Silent},
    };
    const SLoopbackHosts hosts(hostsToStop, {});
    ASSERT_TRUE(hosts.IsReady());
    SProbeSettings settings;
    settings.nPort = hosts.pPeer->GetPort();
    // Nothing would end the silent probes but the stop.
    settings.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(HANG_GUARD) * 10;
    settings.nAtOnce = 2;

    SProbeRun run(settings, [](CHostProber& prober) { prober.Stop(); });
    ASSERT_TRUE(run.Run({Ip("127.79.0.1"), Ip("127.79.0.2"), Ip("127.79.0.3")}));
    EXPECT_EQ(run.nFinished, 1);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].eEnd, EProbeEnd::Answered);
    EXPECT_EQ(run.prober.GetEndedCount(), 1u);
    EXPECT_LT(run.prober.GetEndedCount(), run.prober.GetAddressCount());
    EXPECT_FALSE(run.prober.IsRunning());
}
} // namespace
