#include "transfer/TransferProgress.h"

#include <algorithm>
#include <cmath>

#include "transfer/Units.h"

namespace {
double SecondsBetween(std::chrono::steady_clock::time_point tFrom, std::chrono::steady_clock::time_point tTo)
{
    if (tFrom == std::chrono::steady_clock::time_point{})
        return 0.0;
    return std::chrono::duration<double>(tTo - tFrom).count();
}
} // namespace

double STransferProgress::Fraction() const
{
    // An empty file's one message is empty: it is done once that has gone,
    // which is when the bar reaches its end.
    if (nFileSize == 0)
        return bEndSent || nBarValue == PROGRESS_SCALE ? 1.0 : 0.0;
    return std::min(1.0, static_cast<double>(nPayloadSent) / static_cast<double>(nFileSize));
}

unsigned STransferProgress::Percent() const
{
    if (nFileSize == 0)
        return Fraction() >= 1.0 ? 100 : 0;
    return PercentOf(nPayloadSent, nFileSize);
}

double STransferProgress::BytesPerSecond() const
{
    return RateOf(nPayloadSent, SecondsBetween(tStarted, tTaken));
}

double STransferProgress::AverageRate() const
{
    return RateOf(nPayloadSent, SecondsBetween(tStarted, tLastMoved));
}

std::optional<std::chrono::seconds> STransferProgress::TimeLeft() const
{
    const std::uint64_t nLeft = bEndSent ? 0 : nFileSize - std::min(nFileSize, nPayloadSent);
    const auto dLeft = SecondsLeft(nLeft, BytesPerSecond());
    if (!dLeft)
        return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(*dLeft)));
}
