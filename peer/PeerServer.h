#pragma once
// The simulated MCU's listening side: one listening socket per configured
// address, and the connections they accept. It lives on the thread that makes
// it and is served by that thread's Qt event loop: rescue-peer's, or a test's.

#include <QObject>
#include <QTimer>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/AsyncSocket.h"
#include "peer/PeerConfig.h"

class CPeerConnection;
class CSaveDir;

// What the server leaves to whoever runs it: rescue-peer prints the lines and
// ends the process, a test keeps them and goes on.
class IPeerHost
{
public:
    // A line of the record (a session's trace and notes, its "done" line);
    // bError: one that rescue-peer writes to standard error.
    virtual void OnPeerLine(bool bError, const std::string& strLine) = 0;
    // With --once: the one client has gone.
    virtual void OnServedOnce() = 0;

protected:
    ~IPeerHost() = default;
};

class CPeerServer
{
public:
    CPeerServer(const SPeerConfig& config, const CSaveDir* pSaveDir, IPeerHost& host);
    ~CPeerServer();
    CPeerServer(const CPeerServer&) = delete;
    CPeerServer& operator=(const CPeerServer&) = delete;

    // Listens on every address in turn; a later port 0 means the port the first
    // address got. On failure: the address that failed and why.
    bool Listen(std::string& strWhere, std::string& strWhy);
    // ADDR:PORT of each listening address, in the order given.
    const std::vector<std::string>& GetAddresses() const { return m_addresses; }
    // With --receive-buffer: the size the system holds for each connection.
    int GetReceiveBuffer() const { return m_nReceiveBuffer; }

    // Stops listening and ends every connection (each prints its line and
    // drops an unfinished file).
    void StopAll();

private:
    class CListener : public CAsyncSocket
    {
    public:
        explicit CListener(CPeerServer& server) : m_server(server) {}
        void OnAccept(int) override { m_server.AcceptFrom(*this); }
        unsigned m_nSessions = 0; // accepted so far, for --refuse-first
        std::string m_strAddress; // ADDR:PORT, for its lines
        bool m_bPaused = false;   // out of descriptors: connections wait in the backlog
        bool m_bSaidFull = false; // since its last accepted connection

    private:
        CPeerServer& m_server;
    };

    void AcceptFrom(CListener& listener);
    void PauseAccepting(CListener& listener, int nError);
    void ResumeAccepting();
    void OnEnded(CPeerConnection* pConnection);
    void StopListening();
    void Reap();

    const SPeerConfig& m_config;
    const CSaveDir* m_pSaveDir;
    IPeerHost& m_host;
    std::vector<std::unique_ptr<CListener>> m_listeners;
    std::vector<std::string> m_addresses;
    int m_nReceiveBuffer = 0;
    std::set<CPeerConnection*> m_connections;
    std::vector<std::unique_ptr<CPeerConnection>> m_ended;
    bool m_bServedOne = false;
    QObject m_context; // runs Reap once the ended connections' handlers returned
    QTimer m_resume;   // tries a paused accept again, should no connection of ours end
};
