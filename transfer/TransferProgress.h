#pragma once
// One consistent view of a running transfer, taken at one moment. The bar value
// keeps the sender's own formula (it counts header bytes and may pass 1000
// before the end); everything a person reads as "how far" comes from payload
// counts and ends exactly at the file's size.

#include <chrono>
#include <cstdint>
#include <optional>

// The bar's range: progress values run from 0 to this.
constexpr std::uint32_t PROGRESS_SCALE = 1000;

struct STransferProgress
{
    std::uint64_t nPayloadSent = 0; // file bytes handed to the connection
    std::uint64_t nFileSize = 0;    // size at open
    // Whole data messages before the last, headers included: what the bar's
    // value is reckoned from. Counted for a whole batch once it has gone, so it
    // may run ahead of nPayloadSent while that batch's values are handed over.
    std::uint64_t nMessageBytesSent = 0;
    std::uint32_t nBarValue = 0; // the bar's value (counts header bytes; may pass 1000 before the end)
    std::chrono::steady_clock::time_point tStarted; // when sending began (the grant)
    // When the connection last took a batch of messages; the grant before the
    // first. A stall is measured from here.
    std::chrono::steady_clock::time_point tLastMoved;
    std::chrono::steady_clock::time_point tTaken; // when this snapshot was taken
    bool bEndSent = false;
    std::uint8_t nChannel = 255; // the channel granted (255 before a grant); kept after the end

    // 0..1; an empty file counts as done once its one (empty) message has gone.
    double Fraction() const;
    // Whole percent of the payload (PercentOf), 100 only at the very end.
    unsigned Percent() const;
    // The live rate: the payload over the time from the grant to this
    // snapshot. 0 while unknown (nothing sent yet, or no time has passed).
    double BytesPerSecond() const;
    // The average rate over the data: from the grant, when the first data
    // message goes, to the last batch's movement, which the end message
    // follows at once (or the last data that moved, for a transfer that ended
    // before its end). Not over the wait for the verdict nor any box after
    // it. 0 while unknown.
    double AverageRate() const;
    // At the live rate, rounded up: it never says 0:00 while data is left.
    std::optional<std::chrono::seconds> TimeLeft() const;
};
