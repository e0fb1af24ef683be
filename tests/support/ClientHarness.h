#pragma once
// One client socket driven the way the dialog drives it, with an owner that
// records every notification and scripted message boxes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PeerHost.h"
#include "support/ScriptedMessageBoxes.h"
#include "transfer/RescueClientSocket.h"
#include "transfer/StopOrAbandon.h"

class CRecordingOwner : public CCmdTarget
{
public:
    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM) override
    {
        if (nMsg == WM_SOCKET_STATE) {
            m_states.push_back(m_pSocket && m_pSocket->IsTransferring());
            if (m_onState)
                m_onState();
        } else if (nMsg == WM_TRANSFER_PROGRESS) {
            m_progress.push_back(static_cast<std::uint32_t>(wParam));
            if (m_onProgress)
                m_onProgress();
        } else if (nMsg == WM_TRANSFER_ENDED) {
            m_ended.push_back(static_cast<ETransferOutcome>(wParam));
            if (m_onEnded)
                m_onEnded();
        } else if (nMsg == WM_TRANSFER_PHASE) {
            m_phases.push_back(static_cast<ETransferPhase>(wParam));
            if (m_onPhase)
                m_onPhase();
        }
        return 0;
    }

    CRescueClientSocket* m_pSocket = nullptr;
    std::vector<bool> m_states; // IsTransferring at each WM_SOCKET_STATE
    std::vector<std::uint32_t> m_progress;
    std::vector<ETransferOutcome> m_ended; // wParam of each WM_TRANSFER_ENDED
    std::vector<ETransferPhase> m_phases;  // wParam of each WM_TRANSFER_PHASE
    std::function<void()> m_onState;
    std::function<void()> m_onProgress;
    std::function<void()> m_onEnded;
    std::function<void()> m_onPhase;
};

// Counts how often the platform calls in, to prove a closed peer is not
// reported again and again.
class CCountingClientSocket : public CRescueClientSocket
{
public:
    using CRescueClientSocket::CRescueClientSocket;
    void OnReceive(int nError) override
    {
        ++m_nReceives;
        CRescueClientSocket::OnReceive(nError);
    }
    void OnClose(int nError) override
    {
        ++m_nCloses;
        CRescueClientSocket::OnClose(nError);
    }
    int m_nReceives = 0;
    int m_nCloses = 0;
};

struct CClientRun
{
    CRecordingOwner owner;
    CScriptedMessageBoxes boxes;
    std::unique_ptr<CCountingClientSocket> pSocket;
    bool bConnectedAtOnce = false;
    int nConnectError = 0;

    // pImage: an image the owner opened for many transfers (rescue-send's
    // way); without it the socket opens strPath itself, as the dialog's does.
    void Start(const std::string& strPath, unsigned nPort, const char* pszAddress = "127.0.0.1",
               bool bHashSent = false, const CFile* pImage = nullptr)
    {
        pSocket = std::make_unique<CCountingClientSocket>(strPath, &owner, &boxes);
        owner.m_pSocket = pSocket.get();
        pSocket->SetHashSent(bHashSent);
        if (pImage)
            pSocket->UseSharedImage(*pImage);
        ASSERT_TRUE(pSocket->Create());
        bConnectedAtOnce = pSocket->Connect(pszAddress, nPort);
        if (!bConnectedAtOnce)
            nConnectError = CAsyncSocket::GetLastError();
    }
    // Closed by the client (its connection let go) and its sender done.
    bool WaitClosed(std::chrono::milliseconds timeout = HANG_GUARD)
    {
        return ServeUntil([&] { return !pSocket->IsOpen() && pSocket->HasSenderEnded(); }, timeout);
    }
    ~CClientRun()
    {
        if (pSocket && !pSocket->IsStopping())
            pSocket->Close();
        EXPECT_TRUE(StopOrAbandon(pSocket, std::chrono::seconds(20))) << "the sender did not end after Close";
    }
};

// The peer's trace lines of one message type.
inline std::vector<std::string> TraceOf(CPeerLines& peer, const std::string& strType)
{
    std::vector<std::string> out;
    for (const auto& s : peer.Lines())
        if (s.rfind("recv ", 0) == 0 && LineField(s, "type") == strType)
            out.push_back(s);
    return out;
}
