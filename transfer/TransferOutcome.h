#pragma once
// How one transfer ended: exactly one outcome per client socket, set once by the
// client socket and read by its owner. Boxes, status lines, exit codes and
// summaries are views of it, each worded by its own view.

#include <chrono>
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
    FileReadFailed, // nCode: system error code, 0 when the file came up shorter than at open,
                    // ERROR_FILE_CHANGED when a shared image changed during its run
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

// A stable machine name ("rescued", "connection-lost", ...), for logs and JSON.
const char* TransferOutcomeName(ETransferOutcome eKind);
// "not-asked", "declined", "sent", "send-failed": the reboot request's names in records.
const char* RebootRequestName(ERebootRequest eReboot);
