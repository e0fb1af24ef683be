#include "SendReason.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "kit/AsyncSocket.h"
#include "kit/KitTypes.h"
#include "kit/Translation.h"

namespace {
using enum ESendReason;

// Rows that stand for a transfer outcome take the outcome's name.
template <std::size_t N> constexpr std::array<SSendReasonRow, N> Named(std::array<SSendReasonRow, N> rows)
{
    for (SSendReasonRow& row : rows)
        if (!row.pszName)
            row.pszName = TransferOutcomeName(row.eOutcome);
    return rows;
}

// The failures --retries may try again cannot be an MCU at work: a stall may be
// an MCU erasing its flash, and a verdict is the MCU's word.
constexpr auto REASONS = Named(std::to_array<SSendReasonRow>({
    {.eReason = Rescued,
     .eOutcome = ETransferOutcome::Rescued,
     .nExit = EXIT_RESCUED,
     .bResumeRescued = true},
    {.eReason = InvalidChannel, .eOutcome = ETransferOutcome::InvalidChannel, .nExit = EXIT_INVALID_CHANNEL},
    {.eReason = InvalidFile, .eOutcome = ETransferOutcome::InvalidFile, .nExit = EXIT_INVALID_FILE},
    {.eReason = OtherStatus, .eOutcome = ETransferOutcome::OtherStatus, .nExit = EXIT_RESULT_STATUS},
    {.eReason = ConnectFailed,
     .eOutcome = ETransferOutcome::ConnectFailed,
     .nExit = EXIT_CONNECTION,
     .eRetry = ESendRetry::Yes},
    {.eReason = ConnectionLost,
     .eOutcome = ETransferOutcome::ConnectionLost,
     .nExit = EXIT_CONNECTION,
     .eRetry = ESendRetry::BeforeTheEnd},
    {.eReason = Vanished,
     .pszName = "vanished",
     .nExit = EXIT_CONNECTION,
     .eRetry = ESendRetry::BeforeTheEnd},
    {.eReason = ConnectTimeout,
     .pszName = "connect-timeout",
     .nExit = EXIT_TIMEOUT,
     .eRetry = ESendRetry::Yes},
    {.eReason = GrantTimeout, .pszName = "grant-timeout", .nExit = EXIT_TIMEOUT, .eRetry = ESendRetry::Yes},
    {.eReason = IdleTimeout, .pszName = "idle-timeout", .nExit = EXIT_TIMEOUT},
    {.eReason = VerdictTimeout, .pszName = "verdict-timeout", .nExit = EXIT_TIMEOUT},
    {.eReason = Deadline, .pszName = "deadline", .nExit = EXIT_TIMEOUT},
    {.eReason = FileOpenFailed, .eOutcome = ETransferOutcome::FileOpenFailed, .nExit = EXIT_FILE},
    {.eReason = FileReadFailed, .eOutcome = ETransferOutcome::FileReadFailed, .nExit = EXIT_FILE},
    {.eReason = ImageChanged, .eOutcome = ETransferOutcome::ImageChanged, .nExit = EXIT_IMAGE_CHANGED},
    {.eReason = ChecksumMismatch, .pszName = "checksum-mismatch", .nExit = EXIT_CHECKSUM_MISMATCH},
    {.eReason = Interrupted, .pszName = "interrupted", .nExit = SIGNAL_EXIT},
    {.eReason = NotStarted, .pszName = "not-started", .nExit = SIGNAL_EXIT},
}));

// Every reason has exactly one row, so that a lookup never falls through.
static_assert([] {
    for (int nReason = 0; nReason <= static_cast<int>(ChecksumMismatch); ++nReason) {
        int nRows = 0;
        for (const SSendReasonRow& row : REASONS)
            nRows += static_cast<int>(row.eReason) == nReason;
        if (nRows != 1)
            return false;
    }
    return REASONS.size() == static_cast<std::size_t>(ChecksumMismatch) + 1;
}());
} // namespace

std::span<const SSendReasonRow> SendReasonTable()
{
    return REASONS;
}

const SSendReasonRow& SendReasonRowOf(ESendReason eReason)
{
    for (const SSendReasonRow& row : REASONS)
        if (row.eReason == eReason)
            return row;
    // Not reached: the table has a row for every reason.
    return REASONS.back();
}

const SSendReasonRow* FindSendReason(std::string_view strName)
{
    for (const SSendReasonRow& row : REASONS)
        if (strName == row.pszName)
            return &row;
    return nullptr;
}

const char* SendReasonName(ESendReason eReason)
{
    return SendReasonRowOf(eReason).pszName;
}

int SendReasonExit(ESendReason eReason, int nSignal)
{
    const int nExit = SendReasonRowOf(eReason).nExit;
    return nExit != SIGNAL_EXIT ? nExit : EXIT_INTERRUPTED + nSignal;
}

ESendReason SendReasonOf(const STransferOutcome& outcome, ESendReason eOwners)
{
    const bool bConnection =
        outcome.eKind == ETransferOutcome::ConnectFailed || outcome.eKind == ETransferOutcome::ConnectionLost;
    if (bConnection && CAsyncSocket::IsPeerVanishedError(outcome.nCode))
        return Vanished;
    // EndedByOwner, and None, which an ended transfer never has, keep the owner's.
    if (outcome.eKind != ETransferOutcome::None)
        for (const SSendReasonRow& row : REASONS)
            if (row.eOutcome == outcome.eKind)
                return row.eReason;
    return eOwners;
}

bool IsCutBySignal(ESendReason eReason)
{
    return SendReasonRowOf(eReason).nExit == SIGNAL_EXIT;
}

int SendRunExit(std::span<const ESendReason> reasons, int nSignal, bool bRecordIncomplete)
{
    if (nSignal != 0 && std::any_of(reasons.begin(), reasons.end(), IsCutBySignal))
        return EXIT_INTERRUPTED + nSignal;
    if (bRecordIncomplete)
        return EXIT_RECORD;
    for (const ESendReason eReason : reasons)
        if (const int nExit = SendReasonExit(eReason); nExit != EXIT_RESCUED)
            return nExit;
    return EXIT_RESCUED;
}

SSendText SendText(const char* pszSource, std::initializer_list<std::string> parts)
{
    return {KitSay(pszSource, parts), KitSay(KitTranslate("RescueSend", pszSource), parts)};
}

SSendText SendTextAsIs(const std::string& strText)
{
    return {strText, strText};
}
