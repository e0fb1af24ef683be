#pragma once
// Why one address ended, as a stable name a script can match on: the transfer
// outcome's names, and the tool's own reasons to end or never begin a transfer.
// Words change with the system's language and its error texts; these do not.

#include <initializer_list>
#include <span>
#include <string>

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
// The reason's exit status; SIGNAL_EXIT for the reasons a signal brings.
int SendReasonExit(ESendReason eReason);

// A text said twice: in English for JSON and a script, and in the operator's
// language for a person. A system's error text goes into both as it came.
struct SSendText
{
    std::string strEnglish;
    std::string strHuman;
};

// pszSource, marked with QT_TRANSLATE_NOOP in the RescueSend context, with
// %1 to %9 filled in by the parts in either language.
SSendText SendText(const char* pszSource, std::initializer_list<std::string> parts = {});
// A text that is no sentence of this program's (the system's), said as it is.
SSendText SendTextAsIs(const std::string& strText);
