#pragma once
// Why one address ended, as a stable name a script can match on, and all that
// follows from it: the address's exit status, whether --resume-from counts it
// as rescued and whether --retries may try it again. The reasons are the
// transfer outcomes' names and the tool's own reasons to end or never begin a
// transfer, one row each; the help, the README, docs/rescue-send.md and the
// manual page are held to this table by scripts/check-reasons.py. Words change
// with the system's language and its error texts; these do not.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "kit/tool/Terminal.h"
#include "transfer/TransferOutcome.h"

// The exit status of the program and of each address.
enum ESendExit : int
{
    EXIT_RESCUED = 0,
    EXIT_INVALID_CHANNEL = 1,
    EXIT_INVALID_FILE = 2,
    EXIT_RESULT_STATUS = 3,
    EXIT_CONNECTION = 4,
    EXIT_TIMEOUT = 5,
    EXIT_FILE = 6,
    // The image changed during the run (written, truncated, renamed over): the
    // address got no end message.
    EXIT_IMAGE_CHANGED = 7,
    // The image is not the one its published checksum (or --expect-sha256)
    // vouches for: no MCU was contacted.
    EXIT_CHECKSUM_MISMATCH = 8,
    EXIT_USAGE = 64,
    // The JSON record of --json-file could not be written whole (a full disk,
    // a reader gone): what the run did is not all on record.
    EXIT_RECORD = 74,
    EXIT_INTERRUPTED = 128, // plus the signal's number
};

// The signals that stop a run, each ending it with EXIT_INTERRUPTED plus its
// number when it ended an address early: a hang-up (129), Ctrl-C (130), a
// termination (143; on Windows also the console closing) and a closed
// standard output (141), which stops a run as a signal would.
inline constexpr int RUN_SIGNALS[] = {KIT_SIGNAL_HANGUP, KIT_SIGNAL_INTERRUPT, KIT_SIGNAL_TERMINATE,
                                      KIT_SIGNAL_BROKEN_PIPE};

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
    ChecksumMismatch,
};

// Whether --retries may try an address again after its reason (while it has
// retries left).
enum class ESendRetry
{
    No,           // an MCU that may be at work (a stall), or that has spoken (a verdict)
    Yes,          // no MCU took anything: no connection, or no grant
    BeforeTheEnd, // only while the end message has not gone: after it the MCU has the image
};

// The status of the reasons a signal brings: 128 plus the signal's number.
constexpr int SIGNAL_EXIT = -1;

struct SSendReasonRow
{
    ESendReason eReason;
    // The transfer outcome this reason stands for, whose name it takes; None
    // for the tool's own reasons, which carry their own.
    ETransferOutcome eOutcome = ETransferOutcome::None;
    const char* pszName = nullptr;
    int nExit = EXIT_RESCUED;    // the address's exit status, or SIGNAL_EXIT
    bool bResumeRescued = false; // --resume-from leaves such an address out
    ESendRetry eRetry = ESendRetry::No;
};

// Every reason, in the order the totals list them.
std::span<const SSendReasonRow> SendReasonTable();
const SSendReasonRow& SendReasonRowOf(ESendReason eReason);
// The row named strName in a record, or nullptr for a name that is no reason.
const SSendReasonRow* FindSendReason(std::string_view strName);
const char* SendReasonName(ESendReason eReason);
// The reason's exit status; for the reasons a signal brings, 128 plus nSignal.
int SendReasonExit(ESendReason eReason, int nSignal = 0);

// The reason of a transfer that ended so. A lost or failed connection to an
// MCU that vanished is vanished, a read that found the shared image changed
// is image-changed; an end by the owner (a timeout, an interrupt) keeps
// eOwners, the owner's own reason.
ESendReason SendReasonOf(const STransferOutcome& outcome, ESendReason eOwners);

// Whether a signal ended this address early (interrupted, not-started).
bool IsCutBySignal(ESendReason eReason);

// The run's exit status from each address's reason, in argument order, the
// signal that stopped it (0: none) and whether the JSON record is incomplete:
// the signal's status when it ended an address early; otherwise EXIT_RECORD
// for an incomplete record; otherwise that of the first address not rescued;
// 0 when every address was rescued. A signal that came once every address had
// ended changes nothing: the addresses had said what happened.
int SendRunExit(std::span<const ESendReason> reasons, int nSignal, bool bRecordIncomplete = false);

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
