// The wire format alone, no I/O: the TPKT framer fed a random stream in random
// chunkings, every packet it hands on read by all six message readers, the
// builders checked against the readers in both directions, and the sender's
// slice source cutting the stream, taken as a packet file, into data payloads.
//
// What must hold for any input:
// - the framer hands on exactly the packets, drops and remainder of a plain
//   restatement of the framing rule (kept here, in a few lines), whatever the
//   chunking; a stop leaves the rest buffered; there is always room to write;
// - each reader gives a value exactly when the packet has its type and the
//   fields it reads, and that value is the bytes at the field's place;
// - building from what was read gives back the packet's own bytes, and reading
//   what was built gives back the values it was built from.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "FuzzInput.h"
#include "protocol/Messages.h"
#include "transfer/SliceSource.h"

namespace {
enum : std::uint8_t
{
    FLAG_SMALL_BUFFER = 0x01, // a 64-byte buffer, so full buffers come quickly
    FLAG_STOP_SHIFT = 1,      // bits 1-4: stop after that many packets (0: never)
    FLAG_STOP_MASK = 0x1E,
    FLAG_SHORT_FILE = 0x20, // the file is smaller than its size at open
    FLAG_READ_FAILS = 0x40, // a read of the file fails part-way
    FLAG_SMALL_BLOCK = 0x80,
    // The builders' own: paths in a double-byte code page.
    FLAG_DOUBLE_BYTE = 0x01,
};

// The packet file in memory, handed out in reads of varying size; one read may
// fail.
class CMemoryReader : public IBlockReader
{
public:
    CMemoryReader(std::span<const std::uint8_t> file, int nFailingRead)
        : m_file(file), m_nFailingRead(nFailingRead)
    {
    }
    std::int64_t Read(std::uint8_t* pBuf, std::size_t nCount) override
    {
        if (++m_nReads == m_nFailingRead)
            return -1;
        // Sizes from the file's own bytes, so they move with mutations.
        const std::size_t nStep = m_nPos < m_file.size() ? 1 + m_file[m_nPos] * 13u : 1;
        const std::size_t n = std::min({nCount, nStep, m_file.size() - m_nPos});
        std::memcpy(pBuf, m_file.data() + m_nPos, n);
        m_nPos += n;
        return static_cast<std::int64_t>(n);
    }
    int GetLastError() const override { return EIO_CODE; }

    static constexpr int EIO_CODE = 5;

private:
    std::span<const std::uint8_t> m_file;
    int m_nFailingRead;
    int m_nReads = 0;
    std::size_t m_nPos = 0;
};

std::uint16_t LengthField(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[2] << 8 | p[3]);
}

// The framing rule, restated for one chunk at a time.
class CReferenceFramer
{
public:
    CReferenceFramer(int nMaxPacket, int nBufLen) : m_nMaxPacket(nMaxPacket), m_nBufLen(nBufLen) {}

    // Returns false once the rule drops what is buffered.
    template <class F> bool Commit(std::span<const std::uint8_t> chunk, F&& onPacket)
    {
        std::memcpy(m_buf + m_nLen, chunk.data(), chunk.size());
        m_nLen += static_cast<int>(chunk.size());
        int nOff = 0;
        while (m_nLen - nOff >= 4) {
            const std::uint8_t* p = m_buf + nOff;
            const int nPacket = LengthField(p);
            if (p[0] != 3 || p[1] != 0 || nPacket < 4 || nPacket > m_nMaxPacket) {
                m_bBadHeader = p[0] != 3 || p[1] != 0;
                std::memcpy(m_lastDropped, p, sizeof m_lastDropped);
                m_nLen = 0;
                return false;
            }
            if (nPacket > m_nLen - nOff)
                break;
            nOff += nPacket;
            if (!onPacket(std::span<const std::uint8_t>(p, static_cast<std::size_t>(nPacket))))
                break;
        }
        if (nOff > 0)
            std::memmove(m_buf, m_buf + nOff, static_cast<std::size_t>(m_nLen - nOff));
        m_nLen -= nOff;
        return true;
    }
    int GetLen() const { return m_nLen; }
    int GetRoom() const { return m_nBufLen - m_nLen; }
    const std::uint8_t* GetData() const { return m_buf; }
    // The header of the last drop, and whether its version or reserved byte
    // (rather than its length) was at fault.
    const std::uint8_t* GetLastDropped() const { return m_lastDropped; }
    bool WasBadHeader() const { return m_bBadHeader; }

private:
    int m_nMaxPacket;
    int m_nBufLen;
    std::uint8_t m_buf[8192];
    int m_nLen = 0;
    std::uint8_t m_lastDropped[TPKT_HDR_LEN] = {};
    bool m_bBadHeader = false;
};

// Every reader on one whole packet, against the bytes at each field's place.
void CheckReaders(std::span<const std::uint8_t> packet)
{
    const std::size_t n = packet.size();
    const auto type = PacketType(packet);
    FUZZ_CHECK(type.has_value() == (n >= 5));
    const int nType = type ? *type : -1;
    if (type)
        FUZZ_CHECK(*type == packet[4] && !MessageTypeName(*type).empty());

    const auto grant = ReadGrant(packet);
    FUZZ_CHECK(grant.has_value() == (nType == MSG_GRANT && n >= MSG_GRANT_LEN));
    if (grant) {
        FUZZ_CHECK(*grant == (packet[5] | packet[6] << 8 | packet[7] << 16 | std::uint32_t{packet[8]} << 24));
        std::array<std::uint8_t, MSG_GRANT_LEN> built;
        BuildGrant(built, *grant);
        FUZZ_CHECK(std::equal(built.begin() + 4, built.end(), packet.begin() + 4));
        FUZZ_CHECK(ReadGrant(built) == grant);
    }

    const auto result = ReadResult(packet);
    FUZZ_CHECK(result.has_value() == (nType == MSG_RESULT && n >= MSG_RESULT_LEN));
    if (result) {
        FUZZ_CHECK(result->nChannel == packet[5] && result->nStatus == packet[6]);
        std::array<std::uint8_t, MSG_RESULT_LEN> built;
        BuildResult(built, result->nChannel, result->nStatus);
        FUZZ_CHECK(std::equal(built.begin() + 4, built.end(), packet.begin() + 4));
    }

    const auto end = ReadEndChannel(packet);
    FUZZ_CHECK(end.has_value() == (nType == MSG_END && n >= MSG_END_LEN));
    if (end) {
        FUZZ_CHECK(*end == packet[5]);
        std::array<std::uint8_t, MSG_END_LEN> built;
        BuildEnd(built, *end);
        FUZZ_CHECK(std::equal(built.begin() + 4, built.end(), packet.begin() + 4));
    }

    const auto data = ReadData(packet);
    FUZZ_CHECK(data.has_value() == (nType == MSG_DATA && n >= MSG_DATA_HDR_LEN));
    if (data) {
        FUZZ_CHECK(data->nChannel == packet[5]);
        FUZZ_CHECK(data->payload.data() == packet.data() + MSG_DATA_HDR_LEN);
        FUZZ_CHECK(data->payload.size() == n - MSG_DATA_HDR_LEN);
        std::uint8_t built[MSG_DATA_HDR_LEN];
        BuildDataHeader(built, data->nChannel, data->payload.size());
        FUZZ_CHECK(LengthField(built) == static_cast<std::uint16_t>(n));
        FUZZ_CHECK(std::equal(built + 4, built + MSG_DATA_HDR_LEN, packet.begin() + 4));
    }

    const auto name = ReadStartName(packet);
    FUZZ_CHECK(name.has_value() == (nType == MSG_START && n >= MSG_START_LEN));
    if (name) {
        FUZZ_CHECK(name->size() <= FILE_NAME_FIELD_LEN);
        FUZZ_CHECK(name->find('\0') == std::string_view::npos);
        // Built again, the field holds the name and zeros from its end on.
        std::array<std::uint8_t, MSG_START_LEN> built;
        BuildStart(built, *name);
        const std::size_t nKept = std::min(name->size(), FILE_NAME_FIELD_LEN - 1);
        FUZZ_CHECK(std::equal(built.begin() + 5, built.begin() + 5 + nKept, packet.begin() + 5));
        FUZZ_CHECK(
            std::all_of(built.begin() + 5 + nKept, built.end(), [](std::uint8_t b) { return b == 0; }));
        FUZZ_CHECK(ReadStartName(built) == name->substr(0, nKept));
    }
}

// Lead bytes of a double-byte code page such as Windows' Japanese or Chinese
// ones: each starts a two-byte character whose second byte may equal '\\'.
bool IsLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

// Builders first: values taken from the stream, read back.
void CheckBuilders(std::span<const std::uint8_t> stream, bool bDoubleByte)
{
    // The readers are only ever given whole packets, but they check every field
    // is there: unframed bytes too short for a header give nothing.
    for (std::size_t n = 0; n < TPKT_HDR_LEN && n <= stream.size(); ++n) {
        const auto bytes = stream.first(n);
        FUZZ_CHECK(!PacketType(bytes) && !ReadGrant(bytes) && !ReadResult(bytes) && !ReadEndChannel(bytes) &&
                   !ReadData(bytes) && !ReadStartName(bytes));
    }

    auto at = [&](std::size_t i) -> std::uint8_t { return i < stream.size() ? stream[i] : 0; };
    const std::uint32_t nValue = at(0) | at(1) << 8 | at(2) << 16 | std::uint32_t{at(3)} << 24;

    std::array<std::uint8_t, MSG_GRANT_LEN> grant;
    BuildGrant(grant, nValue);
    FUZZ_CHECK(CTpktHdr(grant.data()).IsValid() && CTpktHdr(grant.data()).GetLength() == MSG_GRANT_LEN);
    FUZZ_CHECK(ReadGrant(grant) == nValue);

    std::array<std::uint8_t, MSG_RESULT_LEN> result;
    BuildResult(result, at(0), at(1));
    const auto r = ReadResult(result);
    FUZZ_CHECK(r && r->nChannel == at(0) && r->nStatus == at(1));

    std::array<std::uint8_t, MSG_END_LEN> end;
    BuildEnd(end, at(2));
    FUZZ_CHECK(ReadEndChannel(end) == at(2));

    std::array<std::uint8_t, MSG_REBOOT_LEN> reboot;
    BuildReboot(reboot);
    FUZZ_CHECK(PacketType(reboot) == MSG_REBOOT && CTpktHdr(reboot.data()).GetLength() == MSG_REBOOT_LEN);

    // The stream as a path: the announced name is what follows its last
    // separator, cut to 127 bytes and at a zero byte. In a double-byte code
    // page the byte after a lead byte is no separator, whatever its value.
    constexpr std::size_t PATH_MAX_LEN = 300;
    const std::string_view strPath(reinterpret_cast<const char*>(stream.data()),
                                   std::min<std::size_t>(stream.size(), PATH_MAX_LEN));
    const auto pfnIsLeadByte = bDoubleByte ? IsLeadByte : nullptr;
    const std::string_view strName = FileNameFromPath(strPath, pfnIsLeadByte);
    FUZZ_CHECK(strPath.ends_with(strName));
    bool bStartsChar[PATH_MAX_LEN];
    for (std::size_t i = 0; i < strPath.size(); ++i) {
        bStartsChar[i] = true;
        if (pfnIsLeadByte && i + 1 < strPath.size() && pfnIsLeadByte(static_cast<unsigned char>(strPath[i])))
            bStartsChar[++i] = false;
    }
    auto hasSeparator = [&](std::size_t nFrom, char c) {
        for (std::size_t i = nFrom; i < strPath.size(); ++i)
            if (bStartsChar[i] && strPath[i] == c)
                return true;
        return false;
    };
    const std::size_t nNameAt = strPath.size() - strName.size();
    const char cSeparator = hasSeparator(0, '\\') ? '\\' : '/';
    FUZZ_CHECK(!hasSeparator(nNameAt, cSeparator));
    if (hasSeparator(0, cSeparator))
        FUZZ_CHECK(nNameAt > 0 && bStartsChar[nNameAt - 1] && strPath[nNameAt - 1] == cSeparator);
    else
        FUZZ_CHECK(nNameAt == 0);
    std::array<std::uint8_t, MSG_START_LEN> start;
    BuildStart(start, strName);
    FUZZ_CHECK(start[MSG_START_LEN - 1] == 0 && CTpktHdr(start.data()).GetLength() == MSG_START_LEN);
    const auto name = ReadStartName(start);
    FUZZ_CHECK(name && *name == strName.substr(0, std::min(strName.find('\0'), FILE_NAME_FIELD_LEN - 1)));

    // A data message of every payload size the sender can make.
    const std::size_t nPayload = (at(4) | at(5) << 8) % (MSG_DATA_MAX_PAYLOAD + 1);
    static std::uint8_t data[MSG_DATA_MAX_LEN];
    BuildDataHeader(data, at(6), nPayload);
    const auto d = ReadData(std::span<const std::uint8_t>(data, MSG_DATA_HDR_LEN + nPayload));
    FUZZ_CHECK(d && d->nChannel == at(6) && d->payload.size() == nPayload);
    FUZZ_CHECK(CTpktHdr(data).GetLength() == MSG_DATA_HDR_LEN + nPayload);
}

// The write cursor: fields placed one after another as the stream says, read
// back by the byte reader; a field that does not fit is refused whole, every
// later one too, and nothing is written past the room given.
void CheckWriteCursor(std::span<const std::uint8_t> stream)
{
    constexpr std::size_t GUARD = 16;
    static std::uint8_t buf[64 + GUARD];
    std::memset(buf, 0xA5, sizeof buf);
    const std::size_t nRoom = stream.empty() ? 0 : stream[0] % 65;
    CWriteCursor w(std::span<std::uint8_t>(buf, nRoom));
    struct SOp
    {
        std::uint8_t nKind;
        std::uint32_t nValue;
        std::span<const std::uint8_t> bytes;
    };
    SOp ops[32];
    int nOps = 0;
    std::size_t i = 1;
    while (nOps < 32 && i + 4 < stream.size()) {
        SOp op{static_cast<std::uint8_t>(stream[i] % 5), 0, {}};
        const std::uint32_t nValue =
            stream[i + 1] | stream[i + 2] << 8 | stream[i + 3] << 16 | std::uint32_t{stream[i + 4]} << 24;
        const std::size_t nPos = w.GetPos();
        const bool bWasOk = w.IsOk();
        bool bPut = false;
        std::size_t nSize = 0;
        switch (op.nKind) {
        case 0:
            op.nValue = nValue & 0xFF, nSize = 1, bPut = w.PutU8(static_cast<std::uint8_t>(op.nValue));
            break;
        case 1:
            op.nValue = nValue & 0xFFFF, nSize = 2, bPut = w.PutU16Be(static_cast<std::uint16_t>(op.nValue));
            break;
        case 2:
            op.nValue = nValue, nSize = 4, bPut = w.PutU32Le(nValue);
            break;
        case 3:
            nSize = std::min<std::size_t>(stream[i + 1] % 24, stream.size() - (i + 5));
            op.bytes = stream.subspan(i + 5, nSize);
            bPut = w.PutBytes(op.bytes);
            break;
        default:
            nSize = stream[i + 1] % 24;
            op.nValue = static_cast<std::uint32_t>(nSize);
            bPut = w.PutZeros(nSize);
            break;
        }
        FUZZ_CHECK(bPut == (bWasOk && nSize <= nRoom - nPos));
        FUZZ_CHECK(w.IsOk() == bPut && w.GetPos() == nPos + (bPut ? nSize : 0));
        FUZZ_CHECK(w.GetRoom() == nRoom - w.GetPos());
        if (bPut)
            ops[nOps++] = op;
        i += 5 + (op.nKind == 3 ? nSize : 0);
    }
    FUZZ_CHECK(std::all_of(buf + nRoom, buf + sizeof buf, [](std::uint8_t b) { return b == 0xA5; }));

    CByteReader r(std::span<const std::uint8_t>(buf, w.GetPos()));
    for (int k = 0; k < nOps; ++k) {
        const SOp& op = ops[k];
        switch (op.nKind) {
        case 0:
            FUZZ_CHECK(r.U8() == op.nValue);
            break;
        case 1: {
            const auto hi = r.U8();
            const auto lo = r.U8();
            FUZZ_CHECK(hi && lo && (*hi << 8 | *lo) == static_cast<int>(op.nValue));
            break;
        }
        case 2:
            FUZZ_CHECK(r.U32Le() == op.nValue);
            break;
        case 3: {
            const auto bytes = r.Bytes(op.bytes.size());
            FUZZ_CHECK(bytes && std::equal(bytes->begin(), bytes->end(), op.bytes.begin(), op.bytes.end()));
            break;
        }
        default: {
            const auto bytes = r.Bytes(op.nValue);
            FUZZ_CHECK(bytes &&
                       std::all_of(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b == 0; }));
            break;
        }
        }
    }
    FUZZ_CHECK(r.Rest().empty() && !r.U8());

    // The header view writes what the builders write.
    std::uint8_t hdrBytes[TPKT_HDR_LEN];
    CTpktHdr hdr(hdrBytes);
    hdr.SetDefaults();
    FUZZ_CHECK(hdr.IsValid() && hdr.GetLength() == TPKT_HDR_LEN);
    hdr.SetLength(nRoom + 65536u * (stream.size() & 3));
    FUZZ_CHECK(hdr.IsValid() && hdr.GetLength() == nRoom);

    // A blank packet of the room's size, then each header field overwritten.
    const std::span<std::uint8_t> packet(buf, nRoom);
    if (nRoom >= TPKT_HDR_LEN) {
        BuildBlankPacket(packet);
        FUZZ_CHECK(CTpktHdr(buf).IsValid() && CTpktHdr(buf).GetLength() == nRoom);
        FUZZ_CHECK(std::all_of(buf + TPKT_HDR_LEN, buf + nRoom, [](std::uint8_t b) { return b == 0; }));
    }
    const unsigned nValue = stream.size() > 1 ? stream[1] * 257u : 0;
    FUZZ_CHECK(OverwriteField(packet, EPacketField::TpktVersion, nValue) == (nRoom >= 1));
    FUZZ_CHECK(OverwriteField(packet, EPacketField::TpktReserved, nValue) == (nRoom >= 2));
    FUZZ_CHECK(OverwriteField(packet, EPacketField::TpktLength, nValue) == (nRoom >= 4));
    FUZZ_CHECK(OverwriteField(packet, EPacketField::Type, nValue) == (nRoom >= 5));
    if (nRoom >= 5) {
        FUZZ_CHECK(buf[0] == (nValue & 0xFF) && buf[1] == (nValue & 0xFF));
        FUZZ_CHECK(CTpktHdr(buf).GetLength() == (nValue & 0xFFFF) && PacketType(packet) == (nValue & 0xFF));
    }
    FUZZ_CHECK(std::all_of(buf + nRoom, buf + sizeof buf, [](std::uint8_t b) { return b == 0xA5; }));
}

void CheckSlices(std::span<const std::uint8_t> file, std::uint8_t nFlags)
{
    auto at = [&](std::size_t i) -> std::uint8_t { return i < file.size() ? file[i] : 0; };
    const bool bShort = nFlags & FLAG_SHORT_FILE;
    const std::uint64_t nSizeAtOpen = file.size() + (bShort ? 1 + at(1) : 0);
    const int nFailingRead = (nFlags & FLAG_READ_FAILS) ? 1 + at(2) % 8 : 0;
    const std::size_t nBlock = (nFlags & FLAG_SMALL_BLOCK) ? MSG_DATA_MAX_PAYLOAD : 1024 + at(3) * 29u;
    CMemoryReader reader(file, nFailingRead);
    CSliceSource source(reader, nSizeAtOpen, nBlock);

    SSlice slice;
    std::size_t nPos = 0;
    std::uint64_t nMessageBytes = 0;
    bool bLastSeen = false;
    while (source.Next(slice)) {
        FUZZ_CHECK(!bLastSeen);
        const std::size_t n = slice.payload.size();
        FUZZ_CHECK(n <= MSG_DATA_MAX_PAYLOAD && nPos + n <= file.size());
        FUZZ_CHECK(std::equal(slice.payload.begin(), slice.payload.end(), file.begin() + nPos));
        nPos += n;
        FUZZ_CHECK(slice.nPayloadSent == nPos);
        FUZZ_CHECK(slice.bLast == (n + MSG_DATA_HDR_LEN < 1024));
        if (slice.bLast) {
            bLastSeen = true;
            FUZZ_CHECK(slice.nBarValue == PROGRESS_SCALE);
        } else {
            nMessageBytes += n + MSG_DATA_HDR_LEN;
            const std::uint64_t nBar =
                nSizeAtOpen ? nMessageBytes * PROGRESS_SCALE / nSizeAtOpen : PROGRESS_SCALE;
            FUZZ_CHECK(slice.nBarValue == static_cast<std::uint32_t>(nBar));
        }
    }
    switch (source.GetFailure()) {
    case ESliceFailure::None:
        // The whole file, and it was as long as announced.
        FUZZ_CHECK(bLastSeen && nPos == file.size() && !bShort);
        break;
    case ESliceFailure::ShortFile:
        FUZZ_CHECK(!bLastSeen && bShort);
        break;
    case ESliceFailure::ReadFailed:
        FUZZ_CHECK(!bLastSeen && nFailingRead > 0 && source.GetReadError() == CMemoryReader::EIO_CODE);
        break;
    }
    FUZZ_CHECK(!source.Next(slice));
}

// The client's framer type, at its full size or a small one, accepting every
// packet that fits or only up to a limit (as the peer's takes MSG_DATA at most).
// One framer per shape, made at its first use and emptied for each input: a
// fresh one per input would cost an allocation, which the sanitizer fills and
// keeps in its quarantine, more than the framing of a short input itself.
CTpktFramer& ReusedFramer(bool bSmall, int nMaxPacket)
{
    constexpr int SMALL_SHAPES = 70;
    static std::unique_ptr<CTpktFramer> s_framers[SMALL_SHAPES + 2];
    auto& pFramer = s_framers[bSmall ? nMaxPacket : SMALL_SHAPES + (nMaxPacket == 8192)];
    if (!pFramer) {
        pFramer = std::make_unique<CTpktFramer>(nMaxPacket, bSmall ? 64 : 8192);
        FUZZ_CHECK(pFramer->GetLastError().empty()); // no reason before a drop
    }
    pFramer->Clear();
    return *pFramer;
}

void CheckFramer(CFuzzInput& in, int nStopAfter, CTpktFramer& framer)
{
    constexpr int N = CTpktFramer::BUF_LEN;
    // Kept between inputs (made afresh for each) rather than on the stack: the
    // sanitizer would otherwise poison and clear tens of kilobytes of stack
    // shadow per input.
    static std::optional<CReferenceFramer> s_reference;
    // The reference's packets of the current chunk, copied out in order.
    static std::uint8_t expectedBytes[N];
    static std::size_t expectedSizes[N / 4 + 1];
    auto& reference = s_reference.emplace(framer.GetMaxPacket(), framer.GetBufferLen());
    FUZZ_CHECK(framer.GetBufferLen() <= N && framer.GetMaxPacket() <= framer.GetBufferLen());
    FUZZ_CHECK(framer.GetMaxPacket() >= static_cast<int>(TPKT_HDR_LEN));
    FUZZ_CHECK(framer.GetBufferedLen() == 0);
    bool bDropped = false;
    bool bStopped = false;
    int nCount = 0;
    int nHanded = 0;
    for (auto read = in.NextRead(); !read.empty() && !bStopped; read = in.NextRead()) {
        while (!read.empty() && !bStopped) {
            const int nSpace = framer.GetWriteSpace();
            FUZZ_CHECK(nSpace > 0 && nSpace == reference.GetRoom());
            FUZZ_CHECK(nSpace >= framer.GetBufferLen() - framer.GetMaxPacket() + 1);
            const auto chunk =
                read.first(std::min<std::size_t>(read.size(), static_cast<std::size_t>(nSpace)));
            read = read.subspan(chunk.size());

            nCount = 0;
            std::size_t nExpectedLen = 0;
            int nRefHanded = nHanded;
            const bool bRefKept = reference.Commit(chunk, [&](std::span<const std::uint8_t> p) {
                std::memcpy(expectedBytes + nExpectedLen, p.data(), p.size());
                nExpectedLen += p.size();
                expectedSizes[nCount++] = p.size();
                return nStopAfter == 0 || ++nRefHanded < nStopAfter;
            });
            int nSeen = 0;
            std::size_t nSeenLen = 0;
            std::memcpy(framer.GetWritePtr(), chunk.data(), chunk.size());
            const auto status =
                framer.Commit(static_cast<int>(chunk.size()), [&](std::span<const std::uint8_t> p) {
                    FUZZ_CHECK(nSeen < nCount);
                    FUZZ_CHECK(p.size() == expectedSizes[nSeen]);
                    FUZZ_CHECK(std::memcmp(p.data(), expectedBytes + nSeenLen, p.size()) == 0);
                    nSeenLen += p.size();
                    FUZZ_CHECK(p.size() >= TPKT_HDR_LEN &&
                               p.size() <= static_cast<std::size_t>(framer.GetMaxPacket()));
                    CTpktHdr hdr(const_cast<std::uint8_t*>(p.data()));
                    FUZZ_CHECK(hdr.IsValid() && hdr.GetLength() == p.size());
                    CheckReaders(p);
                    ++nSeen;
                    return nStopAfter == 0 || ++nHanded < nStopAfter;
                });
            FUZZ_CHECK(nSeen == nCount);
            FUZZ_CHECK((status == CTpktFramer::EStatus::Dropped) == !bRefKept);
            bDropped = bDropped || !bRefKept;
            FUZZ_CHECK(framer.GetBufferedLen() == reference.GetLen());
            // What stays buffered is compared whole whenever the framer moved
            // it (a packet handed on, a drop) and at the end; a chunk that only
            // added to a partial packet is compared by its own bytes, or 1-byte
            // reads of a long packet would compare it once per byte.
            const bool bMoved = nCount > 0 || !bRefKept;
            const bool bEnd = read.empty() && in.GetStream().empty();
            const std::size_t nCompared =
                bMoved || bEnd ? static_cast<std::size_t>(reference.GetLen()) : chunk.size();
            FUZZ_CHECK(std::memcmp(framer.GetWritePtr() - nCompared,
                                   reference.GetData() + reference.GetLen() - nCompared, nCompared) == 0);
            // The owner reads nothing more after a stop.
            bStopped = status == CTpktFramer::EStatus::Stopped;
        }
    }
    // The reason of the input's last drop says what was expected and what came
    // in that drop's header; checked once per input, every reason being worded
    // the same way.
    if (bDropped) {
        const std::uint8_t* p = reference.GetLastDropped();
        const int nLen = LengthField(p);
        char szWhy[96];
        if (reference.WasBadHeader())
            std::snprintf(szWhy, sizeof szWhy,
                          "bad TPKT header: expected version 3 and reserved 0, got %02X %02X", p[0], p[1]);
        else if (nLen < 4)
            std::snprintf(szWhy, sizeof szWhy, "bad TPKT length %d: expected at least 4", nLen);
        else
            std::snprintf(szWhy, sizeof szWhy, "bad TPKT length %d: expected at most %d", nLen,
                          framer.GetMaxPacket());
        FUZZ_CHECK(framer.GetLastError() == szWhy);
    }
}
} // namespace

int FuzzFraming(std::span<const std::uint8_t> input)
{
    CFuzzInput in(input);
    // Each input checks one thing, picked by the high half of its first
    // steering byte (the low half sets the largest read): most go to the
    // framer, whose inputs are the long ones, and one in eight to each of the
    // others.
    const int nCheck = input.empty() ? 0 : input[0] >> 4;
    if (nCheck >= 10) {
        switch (nCheck) {
        case 10:
        case 11:
            CheckBuilders(in.GetStream(), in.GetFlags() & FLAG_DOUBLE_BYTE);
            break;
        case 12:
        case 13:
            CheckWriteCursor(in.GetStream());
            break;
        default:
            CheckSlices(in.GetStream(), in.GetFlags());
            break;
        }
        return 0;
    }
    const int nStopAfter = (in.GetFlags() & FLAG_STOP_MASK) >> FLAG_STOP_SHIFT;
    // The limit and a small buffer from the stream's first byte, so they move
    // with one mutation: 8192 or the peer's 1030 at full size; at 64 bytes
    // anything from below a header (clamped) upwards.
    const std::uint8_t nShape = in.GetStream().empty() ? 0 : in.GetStream()[0];
    if (in.GetFlags() & FLAG_SMALL_BUFFER)
        CheckFramer(in, nStopAfter, ReusedFramer(true, nShape % 70));
    else
        CheckFramer(in, nStopAfter,
                    ReusedFramer(false, (nShape & 1) ? static_cast<int>(MSG_DATA_MAX_LEN) : 8192));
    return 0;
}
