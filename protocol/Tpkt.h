#pragma once
// TPKT (RFC 1006) framing: the four-byte header that opens every rescue packet,
// and the reassembly of a byte stream into whole packets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

constexpr std::size_t TPKT_HDR_LEN = 4;
constexpr std::uint8_t TPKT_VERSION = 3;

// A view of a four-byte header inside a buffer that the caller owns. It never
// owns, frees or bounds-checks the buffer: whoever places it guarantees four
// bytes at that position (the framer checks before it places one).
class CTpktHdr
{
public:
    explicit CTpktHdr(std::uint8_t* pHdr) : m_pHdr(pHdr) {}
    virtual ~CTpktHdr() = default;

    // Version 3, reserved 0 and a provisional length of 4; every writer calls
    // SetLength before the packet leaves.
    void SetDefaults();
    void SetLength(unsigned nLength);
    std::uint16_t GetLength() const;
    // Checks version and reserved byte only: a length below 4 passes, and the
    // framer deals with it.
    bool IsValid() const;

private:
    std::uint8_t* m_pHdr;
};

std::string DescribeBadTpktHeader(const std::uint8_t* pHdr);
std::string DescribeBadTpktLength(int nLen, int nMax);

// Splits a byte stream into whole TPKT packets. The longest packet a reader
// accepts is its own policy and may be well below the buffer size, so that one
// read can take many packets at once. A length field above that longest packet
// is rejected at once, as is one below the header's own size; either drops
// everything buffered, as a bad version byte does, so the stream resynchronises
// on the peer's next write. A reader that rather ends the connection on garbage
// does so on Dropped.
template <int N> class CTpktFramerT
{
public:
    static constexpr int BUF_LEN = N;
    static_assert(N >= 8 && N <= 1 << 24);

    enum class EStatus
    {
        Ok,      // every whole packet handed on; a partial one may be held
        Stopped, // the packet handler asked to stop; the rest stays unhandled
        Dropped, // a malformed header: all buffered bytes were dropped
    };

    // nMaxPacket is clamped to one header .. the buffer size. nBufLen, when
    // given, holds less than N (never less than the longest packet): for an
    // owner that only ever writes smaller pieces, such as a fuzzer making one
    // reader per input.
    explicit CTpktFramerT(int nMaxPacket = N, int nBufLen = N)
        : m_nBufLen(std::clamp(nBufLen, std::clamp(nMaxPacket, static_cast<int>(TPKT_HDR_LEN), N), N)),
          m_nMaxPacket(std::clamp(nMaxPacket, static_cast<int>(TPKT_HDR_LEN), m_nBufLen)),
          m_pRecvBuf(new std::uint8_t[static_cast<std::size_t>(m_nBufLen)])
    {
    }
    CTpktFramerT(const CTpktFramerT&) = delete;
    CTpktFramerT& operator=(const CTpktFramerT&) = delete;

    int GetMaxPacket() const { return m_nMaxPacket; }

    // Where the next received bytes go, and how many fit. Never 0 after Commit,
    // and never less than the buffer minus the longest packet plus one: only a partial
    // packet stays buffered, and one longer than the limit is dropped as soon
    // as its header is seen.
    std::uint8_t* GetWritePtr() { return m_pRecvBuf.get() + m_nRecvLen; }
    int GetWriteSpace() const { return m_nBufLen - m_nRecvLen; }
    int GetBufferLen() const { return m_nBufLen; }
    int GetBufferedLen() const { return m_nRecvLen; }

    // Takes nCount freshly written bytes and hands each whole packet, in
    // arrival order, to onPacket(std::span<const uint8_t> packet) which returns
    // false to stop the parse.
    template <class F> EStatus Commit(int nCount, F&& onPacket)
    {
        const int nTotal = m_nRecvLen + nCount;
        int nOff = 0;
        for (;;) {
            const int nRem = nTotal - nOff;
            if (nRem < static_cast<int>(TPKT_HDR_LEN))
                return Keep(nOff, nRem, EStatus::Ok);
            std::uint8_t* pPacket = m_pRecvBuf.get() + nOff;
            CTpktHdr hdr(pPacket);
            if (!hdr.IsValid())
                return Drop(DescribeBadTpktHeader(pPacket));
            const int nLen = hdr.GetLength();
            if (nLen < static_cast<int>(TPKT_HDR_LEN) || nLen > m_nMaxPacket)
                return Drop(DescribeBadTpktLength(nLen, m_nMaxPacket));
            if (nLen > nRem)
                return Keep(nOff, nRem, EStatus::Ok);
            nOff += nLen;
            if (!onPacket(std::span<const std::uint8_t>(pPacket, nLen)))
                return Keep(nOff, nTotal - nOff, EStatus::Stopped);
        }
    }

    // Forgets whatever is buffered, for a reader that will take nothing more.
    void Clear() { m_nRecvLen = 0; }

    // Why the last Dropped happened, for logs: what was expected and what came.
    const std::string& GetLastError() const { return m_strLastError; }

private:
    EStatus Keep(int nOff, int nRem, EStatus status)
    {
        if (nOff > 0 && nRem > 0)
            std::memmove(m_pRecvBuf.get(), m_pRecvBuf.get() + nOff, static_cast<std::size_t>(nRem));
        m_nRecvLen = nRem;
        return status;
    }
    EStatus Drop(std::string strWhy)
    {
        m_nRecvLen = 0;
        m_strLastError = std::move(strWhy);
        return EStatus::Dropped;
    }

    int m_nBufLen;
    int m_nMaxPacket;
    // On the heap: a reader with a large buffer must not fill its owner's stack.
    std::unique_ptr<std::uint8_t[]> m_pRecvBuf;
    int m_nRecvLen = 0;
    std::string m_strLastError;
};

// The client's reassembly buffer; it accepts any packet that fits it.
using CTpktFramer = CTpktFramerT<8192>;
