#pragma once
// One consistent view of a running transfer, taken at one moment. The bar value
// keeps the sender's own formula (it counts header bytes and may pass 1000
// before the end); everything a person reads as "how far" comes from payload
// counts and ends exactly at the file's size: what the MCU has acknowledged,
// where the system can tell, else what the connection took.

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
    // File bytes the MCU's TCP has acknowledged: held by the MCU, its receive
    // buffer included, whether or not it has read them yet. Unknown where the
    // system cannot tell (wine); then the counts fall back to nPayloadSent.
    std::optional<std::uint64_t> nPayloadAcked;
    // Every byte up to and including the end message has been acknowledged.
    bool bDelivered = false;
    std::chrono::steady_clock::time_point tStarted; // when sending began (the grant)
    // When the count that progress is told in last moved -- what the MCU
    // acknowledged, or what the connection took where that is unknown -- or
    // when the MCU last had nothing of ours left to take; the grant before
    // the first. A stall is measured from here.
    std::chrono::steady_clock::time_point tLastMoved;
    // When the MCU's acknowledged count last grew; the connection's last
    // batch where that is unknown.
    std::chrono::steady_clock::time_point tLastAcked;
    std::chrono::steady_clock::time_point tTaken; // when this snapshot was taken
    bool bEndSent = false;
    std::uint8_t nChannel = 255; // the channel granted (255 before a grant); kept after the end

    bool IsAckKnown() const { return nPayloadAcked.has_value(); }
    // The file bytes the MCU has taken: acknowledged, or handed over where the
    // system cannot tell.
    std::uint64_t Taken() const { return nPayloadAcked.value_or(nPayloadSent); }
    // 0..1 of Taken(); an empty file counts as done once its one (empty)
    // message has been taken.
    double Fraction() const;
    // Whole percent of Taken() (PercentOf), 100 only at the very end.
    unsigned Percent() const;
    // The live rate: Taken() over the time from the grant to this snapshot.
    // 0 while unknown (nothing taken yet, or no time has passed).
    double BytesPerSecond() const;
    // The average rate for the record: Taken() over the time from the grant,
    // when the first data message goes, to the last acknowledgement that
    // moved, or, for a transfer that was not delivered, to when this snapshot
    // was taken (its end). Where the MCU's count is unknown, what the
    // connection took up to its last batch, which the end message follows at
    // once. Not over the wait for the verdict nor any box after it. 0 while
    // unknown.
    double AverageRate() const;
    // At the live rate, rounded up: it never says 0:00 while data is left.
    // Unknown until 3 s have passed since the first data message and at
    // least 1 % is taken; 0 once everything is.
    std::optional<std::chrono::seconds> TimeLeft() const;
};

// Of the stream of data messages, whose first nStreamBytes have been
// acknowledged, how many file bytes that is: every message before the last
// carries a full slice, and a message's header counts for nothing.
std::uint64_t PayloadInStream(std::uint64_t nStreamBytes, std::uint64_t nFileSize);
