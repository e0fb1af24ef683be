#pragma once
// Hosts for the tests of the search for MCUs, all on addresses of
// 127.0.0.0/8 (every one of them is this machine's own): simulated MCUs on
// several addresses at one port, and hosts that never answer. No test of the
// search reaches beyond 127.0.0.0/8.

#include <memory>
#include <string>
#include <vector>

#include <QStringList>

class CAsyncSocket;
class CPeerLines;

// rescue-peer's arguments to listen on each of these addresses as well, at
// the port it picks for its first one (the simulated MCU fixtures' 127.0.0.1).
QStringList ListenOn(const std::vector<std::string>& addresses);

// The simulated MCU's "done" lines so far: one for each connection that ended,
// with what came over it (a probe's has no name and 0 bytes).
std::vector<std::string> DoneLines(CPeerLines& peer);

// A host that neither accepts nor refuses a connection: a listener whose
// accept queue (a backlog of 0 holds one connection) is filled by a connection
// of its own and never accepted. Linux drops the SYN of every further connect
// to a listener whose accept queue is full, without a reply, so a connect
// there hears nothing at all until it gives up, as with a host that has gone.
class CSilentHost
{
public:
    // nPort 0 picks a free port.
    CSilentHost(const std::string& strAddress, unsigned nPort);
    ~CSilentHost();
    CSilentHost(const CSilentHost&) = delete;
    CSilentHost& operator=(const CSilentHost&) = delete;

    // The queue is full: from now on a connect here goes unanswered.
    bool IsReady() const { return m_bReady; }
    unsigned GetPort() const { return m_nPort; }
    const std::string& GetAddress() const { return m_strAddress; }

private:
    std::string m_strAddress;
    unsigned m_nPort = 0;
    bool m_bReady = false;
    std::unique_ptr<CAsyncSocket> m_pListener;
    std::unique_ptr<CAsyncSocket> m_pFiller;
};
