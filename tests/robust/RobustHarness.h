#pragma once
// What the fault matrix and the failure injection share: a way to show that a
// waiting client costs nothing, packet files of any size made at once, and the
// dialog run as the program runs it, with settings where the test puts them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/RescueClientApp.h"
#include "app/RescueClientDlg.h"
#include "support/PeerProcess.h"
#include "support/ScriptedMessageBoxes.h"

// Serves the event loop for the whole window and returns the CPU time the
// process (every thread) used meanwhile. A socket event firing in a loop or a
// sender retrying without pause burns a whole core; an idle client next to
// nothing. Callers compare with a generous share of the window.
std::chrono::milliseconds ServeIdle(std::chrono::milliseconds window);

// A file of nSize zero bytes, made at once however large (its content does
// not matter where it is never meant to arrive whole).
std::string MakeSizedFile(const CTempDir& dir, const std::string& strName, std::uint64_t nSize);

// The dialog as the program opens it: the application object with its
// settings rooted at strSettingsRoot, scripted message boxes, a peer port.
class CDialogRun
{
public:
    explicit CDialogRun(const std::string& strSettingsRoot);
    ~CDialogRun();

    CRescueClientDlg& Open(unsigned nPort);
    // Fills in the address and the file name as the operator would leave them.
    void SetTarget(std::uint32_t dwAddress, const std::string& strPath);
    void Click(int nID);
    bool IsEnabled(int nID) const;
    const CRescueClientSocket* GetSocket() const { return m_pDlg->GetSocket(); }

    CScriptedMessageBoxes m_boxes;

private:
    CRescueClientApp m_app;
    std::unique_ptr<CRescueClientDlg> m_pDlg;
};

constexpr std::uint32_t LOOPBACK = 0x7F000001; // 127.0.0.1

// What reached the simulated MCU, from the line it prints for each connection.
enum class EWire
{
    NothingAnnounced, // no connection, or one that never carried a start request
    NoData,           // the start request only: no data, no end message
    NoEnd,            // data perhaps, but never the end message
    Whole,            // the whole file, then the end message
};

// Stops the peer, so that every connection it still holds prints its line,
// and checks that line against eWire. Whatever the row, the peer must have
// found nothing malformed and nothing on a channel it did not grant.
void ExpectWire(CPeerProcess& peer, EWire eWire, std::uint64_t nFileSize);

// The expected texts of a row with "{file}" replaced by the packet file's path.
std::vector<std::string> WithPath(const std::vector<std::string>& texts, const std::string& strPath);
