#pragma once
// What the fault matrix and the failure injection share besides the dialog
// driver: a way to show that a waiting client costs nothing, and what the
// simulated MCU saw of each row.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/DialogDriver.h"
#include "support/PeerHost.h"
#include "support/PeerProcess.h"

// Serves the event loop for the whole window and returns the CPU time the
// process (every thread) used meanwhile. A socket event firing in a loop or a
// sender retrying without pause burns a whole core; an idle client next to
// nothing. Callers compare with a generous share of the window.
std::chrono::milliseconds ServeIdle(std::chrono::milliseconds window);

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
void ExpectWire(CPeerLines& peer, EWire eWire, std::uint64_t nFileSize);

// The expected texts of a row with "{file}" replaced by the packet file's path
// and "{locked}" by the kit's text for a file another program holds.
std::vector<std::string> WithPath(const std::vector<std::string>& texts, const std::string& strPath);
