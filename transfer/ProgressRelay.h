#pragma once
// The progress of one transfer on its way from the sender's thread to the
// owner's: the snapshot both threads read, and the hand-over of a batch's bar
// values. The hand-over is synchronous: the sender goes on only once the owner
// has applied every value, in order, so the bar never runs ahead of the bytes
// and a sender is never more than one batch ahead of its owner.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "kit/AsyncSocket.h"
#include "kit/CmdTarget.h"
#include "transfer/TransferProgress.h"

struct SSlice;

class CProgressRelay final : public CCmdTarget
{
public:
    // Made on the owner's thread. owner hears WM_TRANSFER_PROGRESS for every
    // value that moves the bar; bStop is the transfer's stop flag: once it is
    // set, no value reaches the owner any more (the bar has been reset and must
    // stay so).
    CProgressRelay(CCmdTarget::CHandle owner, const std::atomic<bool>& bStop);

    // Any thread: one consistent copy.
    STransferProgress GetSnapshot() const;

    // Owner's thread, at the grant, before the sender starts: the channel, and
    // the moment sending begins, which counts as the last movement until the
    // first batch has gone. count is the connection's reading then: the data
    // messages start where its handed-over bytes end, and whether the system
    // can tell what the MCU acknowledged is known from here on.
    void Start(std::uint8_t nChannel, std::uint64_t nFileSize, const CAsyncSocket::SSendCount& count);

    // Any thread: a reading of what the MCU has acknowledged. Notes the
    // movement (or that nothing of ours is left for the MCU to take, which is
    // no stall either); true once everything up to and including the end
    // message is acknowledged. A reading the system cannot give makes the
    // count unknown for the rest of the transfer.
    bool Acknowledged(const CAsyncSocket::SSendCount& count);

    // Sender's thread, once a batch of messages (one step each, in order) has
    // gone: notes the movement, hands the owner every bar value that moves in
    // one synchronous call, and returns false once the transfer is stopped.
    bool HandOver(std::span<const SSlice> steps);

    // Sender's thread: runs sendEnd, which hands the end message to the
    // connection and returns the connection's count of handed-over bytes
    // after it, and marks the end as sent, as one step to every reader: an
    // owner that reads the snapshot after the MCU answered that message finds
    // it marked.
    void EndSent(const std::function<std::uint64_t()>& sendEnd);
    // Owner's thread: the MCU has answered the end message, so it holds
    // everything before it, whatever the last reading said.
    void VerdictCame();

    LRESULT WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

private:
    // One value that moves the bar, with the payload count the owner reads beside it.
    struct SStep
    {
        std::uint64_t nPayloadSent;
        std::uint32_t nBarValue;
    };

    CCmdTarget::CHandle m_owner;
    const std::atomic<bool>& m_bStop;
    mutable std::mutex m_mutex; // the snapshot: written by both threads, read by any
    STransferProgress m_progress;
    // The sender's own: the values of the batch being handed over, and the
    // last value handed over, so that none is sent twice.
    std::vector<SStep> m_moves;
    std::uint64_t m_nLastReported = UINT64_MAX;
    // Under m_mutex: where the data messages begin and the end message ends
    // in the connection's stream.
    std::uint64_t m_nDataAt = 0;
    std::uint64_t m_nEndAt = 0;
};
