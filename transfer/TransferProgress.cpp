#include "transfer/TransferProgress.h"

#include <algorithm>
#include <cmath>

double STransferProgress::Fraction() const
{
    // An empty file's one message is empty: it is done once that has gone,
    // which is when the bar reaches its end.
    if (nFileSize == 0)
        return bEndSent || nBarValue == PROGRESS_SCALE ? 1.0 : 0.0;
    return std::min(1.0, static_cast<double>(nPayloadSent) / static_cast<double>(nFileSize));
}

double STransferProgress::BytesPerSecond() const
{
    if (tStarted == std::chrono::steady_clock::time_point{} || nPayloadSent == 0)
        return 0.0;
    const double dSeconds = std::chrono::duration<double>(tTaken - tStarted).count();
    return dSeconds > 0.0 ? static_cast<double>(nPayloadSent) / dSeconds : 0.0;
}

std::optional<std::chrono::seconds> STransferProgress::TimeLeft() const
{
    if (bEndSent || nPayloadSent >= nFileSize)
        return std::chrono::seconds(0);
    const double dRate = BytesPerSecond();
    if (dRate <= 0.0)
        return std::nullopt;
    const double dLeft = static_cast<double>(nFileSize - nPayloadSent) / dRate;
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(dLeft)));
}
