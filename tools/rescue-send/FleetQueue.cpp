#include "FleetQueue.h"

#include <algorithm>

CFleetQueue::CFleetQueue(std::size_t nCount, std::size_t nParallel)
    : m_nCount(nCount), m_nParallel(nParallel == 0 ? nCount : std::min(nParallel, nCount))
{
}

std::optional<std::size_t> CFleetQueue::TakeNext()
{
    if (m_nNext >= m_nCount || m_nRunning >= m_nParallel)
        return std::nullopt;
    ++m_nRunning;
    return m_nNext++;
}

void CFleetQueue::Finished()
{
    if (m_nRunning > 0)
        --m_nRunning;
}
