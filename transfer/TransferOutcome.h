#pragma once
// How one transfer ended: exactly one outcome per client socket, set once by the
// client socket and read by its owner. Boxes, status lines, exit codes and
// summaries are views of it, each worded by its own view.

#include <chrono>
#include <cstddef>
#include <string>

enum class ETransferOutcome
{
    None,           // the transfer has not ended
    Rescued,        // result status 0
    InvalidChannel, // result status 1
    InvalidFile,    // result status 2
    OtherStatus,    // another result status; nCode holds it
    ConnectFailed,  // nCode: the system error code
    ConnectionLost, // the connection ended before a verdict; nCode: system error or 0 for an orderly close
    FileOpenFailed, // nCode: system error code
    FileReadFailed, // nCode: system error code, 0 when the file came up shorter than at open
    ImageChanged,   // the file was no longer the image sent when its last byte had gone, or a
                    // shared image came up short; no end message went. nCode: ERROR_FILE_CHANGED
    EndedByOwner, // the owner ended it (operator's stop, a tool's timeout or interrupt); strText: the owner's
                  // reason
};

enum class ERebootRequest
{
    NotAsked,
    Declined,
    Sent,
    SendFailed,
};

struct STransferOutcome
{
    ETransferOutcome eKind = ETransferOutcome::None;
    int nCode = 0; // see ETransferOutcome
    // A neutral one-line description: the system's text for system errors, the
    // owner's reason, ... Views word the outcome themselves.
    std::string strText;
    ERebootRequest eReboot = ERebootRequest::NotAsked;
    int nRebootError = 0; // system error when eReboot == SendFailed
    // Send pressed / connect started, and the moment the outcome was set.
    std::chrono::system_clock::time_point tStarted, tEnded;
};

// The result status the MCU's verdict carried (0 rescued, 1, 2 or another);
// -1 when the transfer ended some other way or has not ended.
int ResultStatusOf(const STransferOutcome& outcome);

struct STransferOutcomeRow
{
    ETransferOutcome eKind;
    const char* pszName;
};

// The outcomes' stable machine names, for logs, records and JSON; rescue-send's
// reasons take theirs from here.
inline constexpr STransferOutcomeRow TRANSFER_OUTCOMES[] = {
    {ETransferOutcome::None, "none"},
    {ETransferOutcome::Rescued, "rescued"},
    {ETransferOutcome::InvalidChannel, "invalid-channel"},
    {ETransferOutcome::InvalidFile, "invalid-file"},
    {ETransferOutcome::OtherStatus, "other-status"},
    {ETransferOutcome::ConnectFailed, "connect-failed"},
    {ETransferOutcome::ConnectionLost, "connection-lost"},
    {ETransferOutcome::FileOpenFailed, "file-open-failed"},
    {ETransferOutcome::FileReadFailed, "file-read-failed"},
    {ETransferOutcome::ImageChanged, "image-changed"},
    {ETransferOutcome::EndedByOwner, "ended-by-owner"},
};

// One row per outcome, in the enumeration's order, so that a new outcome
// cannot go without its name.
static_assert([] {
    std::size_t nRow = 0;
    for (const STransferOutcomeRow& row : TRANSFER_OUTCOMES)
        if (static_cast<std::size_t>(row.eKind) != nRow++)
            return false;
    return nRow == static_cast<std::size_t>(ETransferOutcome::EndedByOwner) + 1;
}());

// A stable machine name ("rescued", "connection-lost", ...); "unknown" for a
// value that is no outcome.
constexpr const char* TransferOutcomeName(ETransferOutcome eKind)
{
    for (const STransferOutcomeRow& row : TRANSFER_OUTCOMES)
        if (row.eKind == eKind)
            return row.pszName;
    return "unknown";
}
// "not-asked", "declined", "sent", "send-failed": the reboot request's names in records.
const char* RebootRequestName(ERebootRequest eReboot);
