// The table's spellings through every entry point but the dialog's: a search's
// ranges, rescue-send's MCUs, the kit socket's Bind and Connect, rescue-peer's
// --listen.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "AddressList.h"
#include "AddressRows.h"
#include "kit/AsyncSocket.h"
#include "kit/AsyncSocketNative.h"
#include "probe/ProbeRange.h"
#include "support/ProgramRun.h"

namespace {
std::string Answer(const std::vector<SAddressEntry>& entries)
{
    if (entries.size() == 1)
        return entries[0].strAddress;
    return entries.front().strAddress + "-" + entries.back().strAddress;
}

// An answer of REFUSED is compared as "refused".
std::string Expected(const char* pszAnswer)
{
    return pszAnswer ? pszAnswer : "refused";
}

bool IsLoopback(const char* pszAddress)
{
    return pszAddress && std::string_view(pszAddress).starts_with("127.");
}
} // namespace

TEST(AddressEntry, ASearchTakesWhatTheTableSays)
{
    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        SProbeRange range;
        const std::string strError = ParseProbeRange(row.pszText, range);
        EXPECT_EQ(strError.empty() ? KitIPv4Text(range.nFirst) + "-" + KitIPv4Text(range.nLast) : "refused",
                  Expected(row.pszSearch))
            << strError;
    }
}

TEST(AddressEntry, RescueSendTakesWhatTheTableSaysFromArgumentsAndFiles)
{
    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        std::vector<SAddressEntry> entries;
        const std::string strError = ExpandAddressItem(row.pszText, "argument 1", entries);
        EXPECT_EQ(strError.empty() ? Answer(entries) : "refused", Expected(row.pszSend)) << strError;
        // A line of an address file; an empty one is no line at all.
        if (std::string_view(row.pszText).find_first_not_of(" \t\r\n") == std::string_view::npos)
            continue;
        std::istringstream file(std::string(row.pszText) + "\n");
        entries.clear();
        const std::string strFileError = ReadAddressLines(file, "hosts.txt", entries);
        EXPECT_EQ(strFileError.empty() ? Answer(entries) : "refused", Expected(row.pszSend)) << strFileError;
    }
}

TEST(AddressEntry, TheKitSocketBindsAndConnectsWhatTheTableSays)
{
    using kit_native::SOCKET_CODES;
    CAsyncSocket listener;
    ASSERT_TRUE(listener.Create(0, CAsyncSocket::SOCK_STREAM_TYPE, CAsyncSocket::FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    std::string strListener;
    UINT nPort = 0;
    ASSERT_TRUE(listener.GetSockName(strListener, nPort));

    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        // Bound where this machine has the address; refused for any other
        // reason than its spelling where it has not.
        CAsyncSocket bound;
        ASSERT_TRUE(bound.Create());
        const bool bBound = bound.Bind(0, row.pszText);
        const int nBindError = bBound ? 0 : CAsyncSocket::GetLastError();
        if (!row.pszBind) {
            EXPECT_FALSE(bBound);
            EXPECT_EQ(nBindError, SOCKET_CODES.nInvalid);
        } else if (bBound) {
            std::string strAddress;
            UINT nBoundPort = 0;
            ASSERT_TRUE(bound.GetSockName(strAddress, nBoundPort));
            EXPECT_EQ(strAddress, row.pszBind);
        } else {
            EXPECT_NE(nBindError, SOCKET_CODES.nInvalid);
        }

        // A connect goes out only to this machine's own loopback listener.
        if (row.connect == EConnect::Taken && !IsLoopback(row.pszBind))
            continue;
        CAsyncSocket client;
        ASSERT_TRUE(client.Create());
        const bool bConnected = client.Connect(row.pszText, nPort);
        const int nError = bConnected ? 0 : CAsyncSocket::GetLastError();
        switch (row.connect) {
        case EConnect::Taken:
            EXPECT_TRUE(bConnected || nError == WSAEWOULDBLOCK) << nError;
            break;
        case EConnect::Invalid:
            EXPECT_EQ(nError, SOCKET_CODES.nInvalid);
            break;
        case EConnect::NotAvailable:
            EXPECT_EQ(nError, SOCKET_CODES.nAddressNotAvailable);
            break;
        }
    }
}

TEST(AddressEntry, RescuePeerListensOnWhatTheTableSays)
{
    // --help ends the reading once everything before it was good: a usage
    // error says the address was refused, help that it was taken.
    for (const SAddressRow& row : g_addressRows) {
        SCOPED_TRACE(row.pszText);
        CProgramRun run(RESCUE_PEER_PATH,
                        {"--listen", QString::fromUtf8(row.pszText) + QStringLiteral(":7777"), "--help"});
        const int nExit = run.Finish();
        EXPECT_EQ(nExit, row.bListen ? 0 : 64) << run.Err();
        if (!row.bListen) {
            EXPECT_NE(run.Err().find("--listen expects ADDR:PORT"), std::string::npos) << run.Err();
        }
    }
}
