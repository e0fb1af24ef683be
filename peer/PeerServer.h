#pragma once
// The simulated MCU's listening side: one listening socket per configured
// address, and the connections they accept.

#include <QObject>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PeerOptions.h"
#include "kit/AsyncSocket.h"

class CPeerConnection;
class CSaveDir;

// Tests and scripts read these lines as they come, so each is flushed at once.
void PrintPeerLine(std::FILE* pStream, const std::string& strLine);

class CPeerServer
{
public:
    CPeerServer(const SPeerConfig& config, const CSaveDir* pSaveDir);
    ~CPeerServer();
    CPeerServer(const CPeerServer&) = delete;
    CPeerServer& operator=(const CPeerServer&) = delete;

    // Listens on every address in turn; a later port 0 means the port the first
    // address got. On failure: the address that failed and why.
    bool Listen(std::string& strWhere, std::string& strWhy);
    // ADDR:PORT of each listening address, in the order given.
    const std::vector<std::string>& GetAddresses() const { return m_addresses; }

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

    private:
        CPeerServer& m_server;
    };

    void AcceptFrom(CListener& listener);
    void OnEnded(CPeerConnection* pConnection);
    void StopListening();
    void Reap();

    const SPeerConfig& m_config;
    const CSaveDir* m_pSaveDir;
    std::vector<std::unique_ptr<CListener>> m_listeners;
    std::vector<std::string> m_addresses;
    std::set<CPeerConnection*> m_connections;
    std::vector<std::unique_ptr<CPeerConnection>> m_ended;
    bool m_bServedOne = false;
    QObject m_context; // runs Reap once the ended connections' handlers returned
};
