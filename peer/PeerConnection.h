#pragma once
// One client of the simulated MCU: moves bytes between its socket and its
// session, and carries out the session's actions in order, with their pauses.

#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/AsyncSocket.h"
#include "peer/PeerConfig.h"
#include "peer/PeerFileSink.h"
#include "peer/PeerSession.h"

class CSaveDir;
class IPeerHost;

class CPeerConnection : public CAsyncSocket
{
public:
    // onEnded runs once, from End; the connection must not be deleted inside it.
    CPeerConnection(const SPeerConfig& config, const CSaveDir* pSaveDir, IPeerHost& host,
                    std::function<void(CPeerConnection*)> onEnded);
    ~CPeerConnection() override;

    // Once accepted: names the client and takes what it has sent so far.
    // bRefuse: the session is one of the first --refuse-first of its address.
    void Start(bool bRefuse = false);
    // Hands the host the connection's "done" line and closes it; safe to call twice.
    void End();

    void OnReceive(int nErrorCode) override;
    void OnClose(int nErrorCode) override;

private:
    struct SStep
    {
        SPeerAction action;
        int nPauseAfterMs = 0;
    };

    void ReadAll();
    void FlushLog();
    void Enqueue(std::vector<SPeerAction> actions);
    void RunQueue();
    // Hands the unsent reply bytes to the socket; false while some are left.
    bool SendUnsent();
    void OnIdle();

    const SPeerConfig& m_config;
    IPeerHost& m_host;
    std::unique_ptr<CPeerDirSink> m_pSink; // outlives the session that writes to it
    std::string m_strPeer;
    std::string m_strMcu; // the address the client reached, ADDR:PORT
    std::unique_ptr<CPeerSession> m_pSession;
    std::uint64_t m_nRawBytes = 0;
    std::deque<SStep> m_queue;
    std::vector<std::uint8_t> m_unsent;
    QTimer m_timer;
    QTimer m_readPace; // while it runs, --read-rate holds the next read back
    QTimer m_idle;     // --idle-timeout, from the last bytes received
    bool m_bStarted = false;
    bool m_bEnded = false;
    std::function<void(CPeerConnection*)> m_onEnded;
};
