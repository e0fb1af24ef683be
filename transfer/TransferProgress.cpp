#include "transfer/TransferProgress.h"

#include <algorithm>
#include <cmath>

#include "protocol/Messages.h"
#include "transfer/Units.h"

namespace {
// Before this, a rate says more about the connection's start than about the MCU.
constexpr std::chrono::seconds TIME_LEFT_AFTER{3};
constexpr unsigned TIME_LEFT_FROM_PERCENT = 1;

double SecondsBetween(std::chrono::steady_clock::time_point tFrom, std::chrono::steady_clock::time_point tTo)
{
    if (tFrom == std::chrono::steady_clock::time_point{})
        return 0.0;
    return std::chrono::duration<double>(tTo - tFrom).count();
}
} // namespace

double STransferProgress::Fraction() const
{
    // An empty file's one message is empty: it is done once that has been
    // taken, which is when the bar reaches its end, or, where the MCU's count
    // is known, once everything is delivered.
    if (nFileSize == 0) {
        if (IsAckKnown())
            return bDelivered ? 1.0 : 0.0;
        return bEndSent || nBarValue == PROGRESS_SCALE ? 1.0 : 0.0;
    }
    return std::min(1.0, static_cast<double>(Taken()) / static_cast<double>(nFileSize));
}

unsigned STransferProgress::Percent() const
{
    if (nFileSize == 0)
        return Fraction() >= 1.0 ? 100 : 0;
    return PercentOf(Taken(), nFileSize);
}

double STransferProgress::BytesPerSecond() const
{
    return RateOf(Taken(), SecondsBetween(tStarted, tTaken));
}

double STransferProgress::AverageRate() const
{
    // Where the MCU's count is known: to its last acknowledgement once all
    // of it is delivered, else to this snapshot (the end, for the record).
    const auto tTo = !IsAckKnown() ? tLastMoved : bDelivered ? tLastAcked : tTaken;
    return RateOf(Taken(), SecondsBetween(tStarted, tTo));
}

std::optional<std::chrono::seconds> STransferProgress::TimeLeft() const
{
    const std::uint64_t nTaken = Taken();
    const bool bAllTaken = IsAckKnown() ? bDelivered || (nFileSize > 0 && nTaken >= nFileSize) : bEndSent;
    const std::uint64_t nLeft = bAllTaken ? 0 : nFileSize - std::min(nFileSize, nTaken);
    if (nLeft > 0 &&
        (SecondsBetween(tStarted, tTaken) < std::chrono::duration<double>(TIME_LEFT_AFTER).count() ||
         Percent() < TIME_LEFT_FROM_PERCENT))
        return std::nullopt;
    const auto dLeft = SecondsLeft(nLeft, BytesPerSecond());
    if (!dLeft)
        return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(*dLeft)));
}

std::uint64_t PayloadInStream(std::uint64_t nStreamBytes, std::uint64_t nFileSize)
{
    const std::uint64_t nWhole = nStreamBytes / MSG_DATA_MAX_LEN;
    const std::uint64_t nPart = nStreamBytes % MSG_DATA_MAX_LEN;
    const std::uint64_t nPayload =
        nWhole * MSG_DATA_MAX_PAYLOAD + (nPart > MSG_DATA_HDR_LEN ? nPart - MSG_DATA_HDR_LEN : 0);
    return std::min(nPayload, nFileSize);
}
