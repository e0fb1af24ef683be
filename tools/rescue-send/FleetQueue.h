#pragma once
// Which addresses may start now: at most a given number at once, the rest
// waiting in argument order.

#include <cstddef>
#include <optional>

class CFleetQueue
{
public:
    // nParallel 0: all at once.
    CFleetQueue(std::size_t nCount, std::size_t nParallel);

    // The next row to start, or nothing while the slots are full or none waits.
    std::optional<std::size_t> TakeNext();
    // A started row has ended: its slot is free again.
    void Finished();
    // Rows that will never start (an interrupt): nothing waits any more.
    void DropWaiting() { m_nNext = m_nCount; }

    std::size_t GetRunning() const { return m_nRunning; }
    std::size_t GetWaiting() const { return m_nCount - m_nNext; }
    // How many can run at the same time at most.
    std::size_t GetWidth() const { return m_nParallel; }

private:
    std::size_t m_nCount;
    std::size_t m_nParallel;
    std::size_t m_nNext = 0;
    std::size_t m_nRunning = 0;
};
