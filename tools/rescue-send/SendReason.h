#pragma once
// Why one address ended, as a stable name a script can match on: the transfer
// outcome's names, and the tool's own reasons to end or never begin a transfer.
// Words change with the system's language and its error texts; these do not.

#include <span>

enum class ESendReason
{
    Rescued,
    InvalidChannel,
    InvalidFile,
    OtherStatus,
    ConnectFailed,
    ConnectionLost,
    FileOpenFailed,
    FileReadFailed,
    ConnectTimeout,
    GrantTimeout,
    IdleTimeout,
    VerdictTimeout,
    Vanished,
    Interrupted,
    NotStarted,
    Deadline,
    ImageChanged,
};

struct SSendReasonRow
{
    ESendReason eReason;
    const char* pszName;
    // The address's exit status; SIGNAL_EXIT for the reasons a signal brings,
    // whose status is 128 plus the signal's number.
    int nExit;
};

constexpr int SIGNAL_EXIT = -1;

// Every reason, in the order the totals list them.
std::span<const SSendReasonRow> SendReasonTable();
const char* SendReasonName(ESendReason eReason);
