#pragma once
// How a fuzz input is read: three steering bytes, then the byte stream itself.
//
//   byte 0  the largest read is 2^(byte & 15) bytes (1 to 32768)
//   byte 1  seed of the read sizes, so splits and joins move with one mutation
//   byte 2  flags of the target (what the operator answers, how the peer is set)
//
// The stream is handed over in reads of pseudo-random size from 1 to the
// largest, the way TCP may split or join what the far end wrote; after
// FUZZ_MAX_SPLIT_READS of them, whatever is left comes in one read. Every split
// and join of the first packets is still reached, and a long input of 1-byte
// reads no longer costs tens of thousands of calls for nothing new.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr std::size_t FUZZ_STEERING_LEN = 3;
constexpr int FUZZ_MAX_SPLIT_READS = 128;
constexpr std::size_t FUZZ_MAX_READ = 32768; // the largest read before the split cap

class CFuzzInput
{
public:
    explicit CFuzzInput(std::span<const std::uint8_t> input)
    {
        auto steer = [&](std::size_t i) -> std::uint8_t { return i < input.size() ? input[i] : 0; };
        m_nMaxRead = std::size_t{1} << (steer(0) & 15);
        m_nState = 0x9E3779B9u ^ (static_cast<std::uint32_t>(steer(0)) << 8 | steer(1));
        m_nFlags = steer(2);
        m_stream = input.subspan(std::min(input.size(), FUZZ_STEERING_LEN));
    }

    std::uint8_t GetFlags() const { return m_nFlags; }
    std::span<const std::uint8_t> GetStream() const { return m_stream; }

    // The next read; empty once the stream is used up.
    std::span<const std::uint8_t> NextRead()
    {
        const std::size_t n = ++m_nReads > FUZZ_MAX_SPLIT_READS
                                  ? m_stream.size()
                                  : std::min(m_stream.size(), std::size_t{1} + Next() % m_nMaxRead);
        const auto read = m_stream.first(n);
        m_stream = m_stream.subspan(n);
        return read;
    }

private:
    std::uint32_t Next() // xorshift32: cheap, and the same on every platform
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 17;
        m_nState ^= m_nState << 5;
        return m_nState;
    }

    std::span<const std::uint8_t> m_stream;
    std::size_t m_nMaxRead = 1;
    int m_nReads = 0;
    std::uint32_t m_nState = 1;
    std::uint8_t m_nFlags = 0;
};

// A broken promise of the code under test: printed, then abort(), which both
// libFuzzer and the corpus replay report as a failure with this text.
[[noreturn]] void FuzzFail(const char* pszWhat);
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            FuzzFail(#cond);                                                                                 \
    } while (false)

// The entry points; each returns 0, as libFuzzer expects.
// The client's receive path, checked against the reference model of its rules;
// needs a QCoreApplication on the calling thread.
int FuzzClientReceive(std::span<const std::uint8_t> input);
// The simulated MCU's request parser.
int FuzzPeerSession(std::span<const std::uint8_t> input);
// The framer, the message readers and builders, with no I/O.
int FuzzFraming(std::span<const std::uint8_t> input);
