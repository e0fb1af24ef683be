#include "transfer/ProgressRelay.h"

#include <algorithm>
#include <chrono>

#include "transfer/RescueClientSocket.h"
#include "transfer/SliceSource.h"

namespace {
// Hands the owner's thread several values at once; wParam: their count, lParam:
// the sender's array of them, valid while the sender waits.
constexpr UINT WM_RELAY_PROGRESS = WM_USER + 0x102;
// A batch's worth: the vector never grows while a transfer runs.
constexpr std::size_t MOVES_RESERVED = 64;
} // namespace

CProgressRelay::CProgressRelay(CCmdTarget::CHandle owner, const std::atomic<bool>& bStop)
    : m_owner(std::move(owner)), m_bStop(bStop)
{
    m_moves.reserve(MOVES_RESERVED);
}

STransferProgress CProgressRelay::GetSnapshot() const
{
    std::lock_guard lock(m_mutex);
    STransferProgress progress = m_progress;
    // A batch is read as a whole before its values reach the owner one by
    // one: the MCU's count is told no further than what the owner was told
    // went out.
    if (progress.nPayloadAcked && *progress.nPayloadAcked > progress.nPayloadSent)
        progress.nPayloadAcked = progress.nPayloadSent;
    return progress;
}

void CProgressRelay::Start(std::uint8_t nChannel, std::uint64_t nFileSize,
                           const CAsyncSocket::SSendCount& count)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_progress.nChannel = nChannel;
    m_progress.nFileSize = nFileSize;
    m_progress.tStarted = now;
    m_progress.tLastMoved = now;
    m_progress.tLastAcked = now;
    m_nDataAt = count.nHanded;
    if (count.bAckedKnown)
        m_progress.nPayloadAcked = 0;
}

bool CProgressRelay::Acknowledged(const CAsyncSocket::SSendCount& count)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (!m_progress.nPayloadAcked)
        return false;
    if (!count.bAckedKnown) {
        m_progress.nPayloadAcked.reset();
        return false;
    }
    if (m_progress.bDelivered)
        return true;
    const std::uint64_t nStream = count.nAcked - std::min(count.nAcked, m_nDataAt);
    const std::uint64_t nPayload = PayloadInStream(nStream, m_progress.nFileSize);
    if (nPayload != *m_progress.nPayloadAcked) {
        m_progress.nPayloadAcked = nPayload;
        m_progress.tLastAcked = now;
        m_progress.tLastMoved = now;
    }
    // Everything handed over has been taken: whatever waits now waits on us.
    if (count.nAcked >= count.nHanded)
        m_progress.tLastMoved = now;
    if (m_progress.bEndSent && count.nAcked >= m_nEndAt) {
        m_progress.bDelivered = true;
        m_progress.nPayloadAcked = m_progress.nFileSize;
        if (nPayload != m_progress.nFileSize)
            m_progress.tLastAcked = now;
    }
    return m_progress.bDelivered;
}

void CProgressRelay::VerdictCame()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (!m_progress.nPayloadAcked || m_progress.bDelivered || !m_progress.bEndSent)
        return;
    m_progress.bDelivered = true;
    m_progress.nPayloadAcked = m_progress.nFileSize;
    m_progress.tLastAcked = now;
    m_progress.tLastMoved = now;
}

bool CProgressRelay::HandOver(std::span<const SSlice> steps)
{
    if (!steps.empty()) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        m_progress.nMessageBytesSent = steps.back().nMessageBytes;
        // Where the MCU's count is known, it alone says whether data moves.
        if (!m_progress.nPayloadAcked) {
            m_progress.tLastMoved = now;
            m_progress.tLastAcked = now;
        }
    }
    m_moves.clear();
    for (const SSlice& step : steps) {
        if (step.nBarValue != m_nLastReported) {
            m_nLastReported = step.nBarValue;
            m_moves.push_back({step.nPayloadSent, step.nBarValue});
        }
    }
    // One hand-over for the whole batch: one per value would cost a pair of
    // context switches for each per-mille step, nearly one per message in a
    // fleet of small files.
    if (!m_moves.empty())
        SendMessage(WM_RELAY_PROGRESS, m_moves.size(), reinterpret_cast<LPARAM>(m_moves.data()));
    // A result or the operator may have closed the transfer meanwhile: the bar
    // has been reset and must stay so.
    if (m_bStop || steps.empty())
        return !m_bStop;
    std::lock_guard lock(m_mutex);
    m_progress.nPayloadSent = steps.back().nPayloadSent;
    m_progress.nBarValue = steps.back().nBarValue;
    return true;
}

void CProgressRelay::EndSent(const std::function<std::uint64_t()>& sendEnd)
{
    std::lock_guard lock(m_mutex);
    m_nEndAt = sendEnd();
    m_progress.bEndSent = true;
}

LRESULT CProgressRelay::WindowProc(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    if (nMsg != WM_RELAY_PROGRESS)
        return 0;
    const auto* pSteps = reinterpret_cast<const SStep*>(lParam);
    for (WPARAM i = 0; i < wParam; ++i) {
        // A result or the operator may close the transfer meanwhile, even from
        // one of these notifications.
        if (m_bStop)
            break;
        {
            std::lock_guard lock(m_mutex);
            m_progress.nPayloadSent = pSteps[i].nPayloadSent;
            m_progress.nBarValue = pSteps[i].nBarValue;
        }
        m_owner.SendMessage(WM_TRANSFER_PROGRESS, pSteps[i].nBarValue, 0);
    }
    return 0;
}
