#pragma once
// What an observer of the client socket sees while it takes one fuzz input: the
// operator's message boxes, the bytes it sends, its state notifications, in
// order, and where it rests at the end. The real client socket
// (ClientHarness.cpp) and the reference model (ClientModel.cpp) each produce one
// for the same input, and must produce the same.
//
// The input is read as CFuzzInput says; its flags byte holds the operator's
// answer to the reboot question. The packet file is never opened (the harness
// never connects), so a sender started by a grant fails its first read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr std::uint8_t FUZZ_CLIENT_ANSWER_YES = 0x01; // in the flags byte
constexpr std::uint8_t FUZZ_CLIENT_SEND_FAILS = 0x02; // the connection refuses the first send
constexpr const char* FUZZ_CLIENT_FILE = "/nonexistent/fuzz.hvp";

struct SClientRecord
{
    // "state transferring" / "state idle": a WM_SOCKET_STATE and what
    //     IsTransferring said when it came;
    // "progress N": a WM_TRANSFER_PROGRESS;
    // "box TT CAPTION: TEXT": a message box, TT its type in hex;
    // "send HH HH ...": bytes handed to the connection since the last action;
    // "ended NAME": a WM_TRANSFER_ENDED, NAME the outcome's machine name.
    std::vector<std::string> actions;
    // The outcome at the end: "none" while the transfer runs, else its machine
    // name, its code and what became of the reboot request.
    std::string strOutcome = "none";
    int nOutcomeCode = 0;
    std::string strReboot = "not-asked";
    int nChannel = 255;
    int nResultStatus = -1;
    bool bTransferring = false;
    bool bClosed = false;
    bool bEndSent = false;

    bool operator==(const SClientRecord&) const = default;
};

std::string DescribeClientRecord(const SClientRecord& record);
std::string HexBytes(std::span<const std::uint8_t> bytes);

// The real client socket, fed through its byte-feeding entry.
SClientRecord RunClientSocket(std::span<const std::uint8_t> input);
// The reference model of the receive rules.
SClientRecord RunClientModel(std::span<const std::uint8_t> input);

// Runs both; false with both records described in *pstrWhy when they differ.
bool ClientAgreesWithModel(std::span<const std::uint8_t> input, std::string* pstrWhy);
