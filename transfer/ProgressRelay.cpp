#include "transfer/ProgressRelay.h"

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
    return m_progress;
}

void CProgressRelay::Start(std::uint8_t nChannel)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_progress.nChannel = nChannel;
    m_progress.tStarted = now;
    m_progress.tLastMoved = now;
}

bool CProgressRelay::HandOver(std::span<const SSlice> steps)
{
    if (!steps.empty()) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_mutex);
        m_progress.nMessageBytesSent = steps.back().nMessageBytes;
        m_progress.tLastMoved = now;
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

void CProgressRelay::EndSent(const std::function<void()>& sendEnd)
{
    std::lock_guard lock(m_mutex);
    sendEnd();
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
