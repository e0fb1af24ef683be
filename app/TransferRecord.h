#pragma once
// The record of the dialog's last transfer, apart from any window: what
// "Copy details" puts on the clipboard and what the rescue history keeps,
// both made from one value, the last transfer, its sender's digest included;
// and CTransferRecorder, which appends the history's entry once the
// transfer's sender has ended.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "app/RescueHistory.h"
#include "transfer/RescueClientSocket.h"
#include "transfer/TransferOutcome.h"
#include "transfer/TransferProgress.h"

// The last transfer as the dialog keeps it from its Send until the next; its
// socket may be gone.
struct SLastTransfer
{
    std::string strAddress; // dotted decimal; empty before the first Send
    std::string strFile;    // the path as Send took it
    // Once it has ended: its outcome (ended when its verdict came, for a
    // verdict) and its last progress.
    STransferOutcome outcome;
    STransferProgress progress;
    // When its verdict came; the epoch before it has.
    std::chrono::system_clock::time_point tVerdict;
    std::uint64_t nCheckedSize = 0; // the file's size when Send checked it
    // The published checksum files that vouched for the file before Send
    // connected ("SHA256SUMS"); empty when none was published.
    std::string strVerifiedBy;
    // The hash of exactly the bytes the MCU was given, from the sender's own
    // hash; none when the sender took none (or was abandoned). Awaited from
    // the transfer's end until its sender's (bSentPending).
    std::optional<CRescueClientSocket::SSentDigest> sent;
    bool bSentPending = false;

    bool HasEnded() const { return outcome.eKind != ETransferOutcome::None; }
};

// Takes the sender's digest into last, once, when it is awaited: none when the
// sender has not ended (abandoned).
void TakeSentDigest(SLastTransfer& last, const CRescueClientSocket& socket, bool bSenderEnded);

// Local time with its offset from UTC, so that a record read elsewhere, or
// after a change of summer time, still names one moment.
QDateTime LocalTimeWithOffset(std::chrono::system_clock::time_point time);

// "Copy details", in the operator's language. Its digest is the one the
// history keeps, "of the part sent" when it covers less than the file,
// pending until it is known: the file may have changed since, and nothing is
// hashed on the window's thread.
std::string TransferDetails(const SLastTransfer& last);

// The history's entry.
SHistoryEntry HistoryEntry(const SLastTransfer& last);

// Adds each transfer that has ended to the rescue history, once its sender
// has ended too (its hash of the bytes sent is complete then). Only after the
// transfer has ended, whatever happens here: the history can never stop or
// hold up a rescue, only say that it missed one.
class CTransferRecorder : public QObject
{
public:
    // last is the dialog's, read when the entry is made, its digest taken in
    // then (TakeSentDigest). onRecorded(bWritten)
    // follows an entry written, and the first that could not be (GetNote()
    // then says so).
    CTransferRecorder(const QString& strHistoryPath, SLastTransfer& last,
                      std::function<void(bool bWritten)> onRecorded);

    CRescueHistory& GetHistory() { return m_history; }
    // The last transfer has ended and its entry waits for its sender's end.
    bool IsPending() const { return m_pSocket != nullptr; }
    // Records the last transfer once pSocket's sender has ended, looking
    // every 10 ms. Not owned: the owner calls Flush() before it lets go.
    void Await(const CRescueClientSocket* pSocket);
    // Records what waits at once; without the hash when its sender has not
    // ended (abandoned). Nothing when nothing waits.
    void Flush(bool bSenderEnded);
    // That the history could not be written, said once, at the first
    // transfer it missed; empty otherwise, and after ClearNote() (a new Send).
    const std::string& GetNote() const { return m_strNote; }
    void ClearNote() { m_strNote.clear(); }

private:
    void Record(bool bWithDigest);

    CRescueHistory m_history;
    SLastTransfer& m_last;
    std::function<void(bool)> m_onRecorded;
    const CRescueClientSocket* m_pSocket = nullptr;
    QTimer m_poll;
    bool m_bFailureTold = false;
    std::string m_strNote;
};
