// The dissector over captures written here byte by byte with the project's own
// message builders: every message type and field, messages split across and
// joined within TCP segments, and malformed input. Needs tshark, not capturing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Tshark.h"
#include "protocol/Messages.h"
#include "support/PacketBytes.h"
#include "support/PeerProcess.h"

namespace {
constexpr unsigned RESCUE_TCP_PORT = 7777; // the dissector's own port, no decode-as

struct SSegment
{
    bool bFromClient;
    Bytes bytes;
};

// A classic pcap file of TCP segments on loopback. Sequence numbers run on per
// direction, as on a real connection, so Wireshark reassembles across segments.
class CPcapWriter
{
public:
    explicit CPcapWriter(const std::string& strPath) : m_out(strPath, std::ios::binary)
    {
        Le32(0xa1b2c3d4); // magic, microsecond time stamps
        Le16(2);
        Le16(4);
        Le32(0);     // time zone
        Le32(0);     // accuracy
        Le32(65535); // snap length
        Le32(1);     // Ethernet
    }

    void AddStream(unsigned nClientPort, unsigned nServerPort, const std::vector<SSegment>& segments)
    {
        std::uint32_t nClientSeq = 1000, nServerSeq = 50000;
        for (const auto& segment : segments) {
            std::uint32_t& nSeq = segment.bFromClient ? nClientSeq : nServerSeq;
            const std::uint32_t nAck = segment.bFromClient ? nServerSeq : nClientSeq;
            Frame(segment.bFromClient ? nClientPort : nServerPort,
                  segment.bFromClient ? nServerPort : nClientPort, nSeq, nAck, segment.bytes);
            nSeq += static_cast<std::uint32_t>(segment.bytes.size());
        }
    }

    bool IsGood() { return m_out.flush().good(); }

private:
    void Frame(unsigned nSrcPort, unsigned nDstPort, std::uint32_t nSeq, std::uint32_t nAck,
               const Bytes& payload)
    {
        Bytes frame(12, 0); // both MAC addresses zero, as on Linux loopback
        Put16(frame, 0x0800);
        // IPv4 header: 127.0.0.1 to 127.0.0.1; Wireshark does not check its checksum.
        const std::size_t nIpLen = 20 + 20 + payload.size();
        for (std::uint8_t b : {0x45, 0x00})
            frame.push_back(b);
        Put16(frame, static_cast<std::uint16_t>(nIpLen));
        Put16(frame, 0);
        Put16(frame, 0x4000);
        for (std::uint8_t b : {64, 6, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1})
            frame.push_back(b);
        // TCP header: PSH+ACK, no options.
        Put16(frame, static_cast<std::uint16_t>(nSrcPort));
        Put16(frame, static_cast<std::uint16_t>(nDstPort));
        Put32(frame, nSeq);
        Put32(frame, nAck);
        for (std::uint8_t b : {0x50, 0x18, 0xff, 0xff, 0, 0, 0, 0})
            frame.push_back(b);
        frame.insert(frame.end(), payload.begin(), payload.end());

        ++m_nSeconds;
        Le32(m_nSeconds);
        Le32(0);
        Le32(static_cast<std::uint32_t>(frame.size()));
        Le32(static_cast<std::uint32_t>(frame.size()));
        m_out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }

    static void Put16(Bytes& b, std::uint16_t n)
    {
        b.push_back(static_cast<std::uint8_t>(n >> 8));
        b.push_back(static_cast<std::uint8_t>(n));
    }
    static void Put32(Bytes& b, std::uint32_t n)
    {
        Put16(b, static_cast<std::uint16_t>(n >> 16));
        Put16(b, static_cast<std::uint16_t>(n));
    }
    void Le16(std::uint16_t n)
    {
        const char b[2] = {static_cast<char>(n), static_cast<char>(n >> 8)};
        m_out.write(b, 2);
    }
    void Le32(std::uint32_t n)
    {
        Le16(static_cast<std::uint16_t>(n));
        Le16(static_cast<std::uint16_t>(n >> 16));
    }

    std::ofstream m_out;
    std::uint32_t m_nSeconds = 0;
};

// One message as sent, and what the dissector must show for it.
struct SSent
{
    bool bFromClient;
    Bytes bytes;
    std::string strType;
    std::vector<std::pair<std::string, std::string>> fields;
};

// A whole transfer with every message type and every status meaning.
std::vector<SSent> Conversation()
{
    const std::string strLongName(140, 'n');
    return {
        {true,
         StartMsg("system.hvp"),
         "MSG_START",
         {{"rescue.file_name", "system.hvp"},
          {"rescue.version", "3"},
          {"rescue.reserved", "0"},
          {"rescue.length", "133"},
          {"rescue.type", "1"}}},
        {false,
         GrantMsg(GRANT_NONE),
         "MSG_GRANT",
         {{"rescue.grant", "255"}, {"rescue.grants_nothing", "1"}, {"rescue.length", "9"}}},
        {false,
         GrantMsg(0x0107),
         "MSG_GRANT",
         {{"rescue.grant", "263"}, {"rescue.channel", "7"}, {"rescue.grants_nothing", "0"}}},
        {true,
         DataMsg(7, Pattern(1024)),
         "MSG_DATA",
         {{"rescue.channel", "7"}, {"rescue.payload_length", "1024"}, {"rescue.length", "1030"}}},
        {true,
         DataMsg(7, Pattern(1020)),
         "MSG_DATA",
         {{"rescue.channel", "7"}, {"rescue.payload_length", "1020"}}},
        {true,
         DataMsg(7, Pattern(0)),
         "MSG_DATA",
         {{"rescue.channel", "7"}, {"rescue.payload_length", "0"}, {"rescue.length", "6"}}},
        {true, EndMsg(7), "MSG_END", {{"rescue.channel", "7"}, {"rescue.length", "6"}}},
        {false,
         ResultMsg(7, RESULT_INVALID_CHANNEL),
         "MSG_RESULT",
         {{"rescue.channel", "7"},
          {"rescue.status", "1"},
          {"rescue.status_meaning", "invalid channel number"}}},
        {false,
         ResultMsg(7, RESULT_INVALID_FILE),
         "MSG_RESULT",
         {{"rescue.status", "2"}, {"rescue.status_meaning", "invalid packet file"}}},
        {false,
         ResultMsg(9, 200),
         "MSG_RESULT",
         {{"rescue.channel", "9"}, {"rescue.status", "200"}, {"rescue.status_meaning", "no message"}}},
        {false,
         ResultMsg(7, RESULT_SUCCESS),
         "MSG_RESULT",
         {{"rescue.status", "0"}, {"rescue.status_meaning", "rescued successfully"}, {"rescue.length", "7"}}},
        {true, RebootMsg(), "MSG_REBOOT", {{"rescue.type", "6"}, {"rescue.length", "5"}}},
        {true, StartMsg(strLongName), "MSG_START", {{"rescue.file_name", strLongName.substr(0, 127)}}},
    };
}

// Consecutive messages in one direction joined into one stretch of bytes, then
// cut into segments of nChunk bytes (0: one segment per stretch).
std::vector<SSegment> Segments(const std::vector<SSent>& sent, std::size_t nChunk, bool bJoin)
{
    std::vector<SSegment> stretches;
    for (const auto& message : sent) {
        if (bJoin && !stretches.empty() && stretches.back().bFromClient == message.bFromClient)
            stretches.back().bytes.insert(stretches.back().bytes.end(), message.bytes.begin(),
                                          message.bytes.end());
        else
            stretches.push_back({message.bFromClient, message.bytes});
    }
    std::vector<SSegment> segments;
    for (const auto& stretch : stretches) {
        const std::size_t nStep = nChunk == 0 ? stretch.bytes.size() : nChunk;
        for (std::size_t nPos = 0; nPos < stretch.bytes.size(); nPos += nStep) {
            const auto itBegin = stretch.bytes.begin() + static_cast<std::ptrdiff_t>(nPos);
            const auto itEnd = stretch.bytes.begin() +
                               static_cast<std::ptrdiff_t>(std::min(nPos + nStep, stretch.bytes.size()));
            segments.push_back({stretch.bFromClient, Bytes(itBegin, itEnd)});
        }
    }
    return segments;
}

class DissectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (FindTshark().empty())
            GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";
    }

    std::vector<SDecodedMessage> Decode(const std::string& strPath)
    {
        std::string strError;
        auto decoded = DecodeCapture(strPath, {}, strError);
        EXPECT_EQ(strError, "");
        return decoded;
    }

    CTempDir m_dir;
};

struct SLayout
{
    const char* pszName;
    std::size_t nChunk;
    bool bJoin;
};

constexpr SLayout LAYOUTS[] = {
    {"one message per segment", 0, false},           {"messages of one direction joined", 0, true},
    {"joined, then 1500-byte segments", 1500, true}, {"one byte per segment", 1, false},
    {"three bytes per segment", 3, false},           {"joined, then 7-byte segments", 7, true},
    {"joined, then 100-byte segments", 100, true},   {"joined, then 1031-byte segments", 1031, true},
};
} // namespace

TEST_F(DissectorTest, ShowsEveryMessageAndFieldHoweverTheSegmentsFall)
{
    const auto sent = Conversation();
    const std::string strPath = m_dir.File("layouts.pcap");
    {
        CPcapWriter pcap(strPath);
        unsigned nClientPort = 40000;
        for (const auto& layout : LAYOUTS)
            pcap.AddStream(nClientPort++, RESCUE_TCP_PORT, Segments(sent, layout.nChunk, layout.bJoin));
        ASSERT_TRUE(pcap.IsGood());
    }
    const auto decoded = Decode(strPath);

    unsigned nClientPort = 40000;
    for (const auto& layout : LAYOUTS) {
        SCOPED_TRACE(layout.pszName);
        const auto messages = MessagesOnPort(decoded, nClientPort++);
        ASSERT_EQ(messages.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i) + ", " + sent[i].strType);
            const auto& message = messages[i];
            EXPECT_EQ(message.Get("rescue.type_name"), sent[i].strType);
            EXPECT_EQ(message.nSrcPort == RESCUE_TCP_PORT, !sent[i].bFromClient);
            for (const auto& [strField, strValue] : sent[i].fields)
                EXPECT_EQ(message.Get(strField), strValue) << strField;
            EXPECT_FALSE(message.Has("_ws.expert")) << message.Get("_ws.expert");
        }
        // A grant of 255 names no channel; a real one names only its low byte.
        EXPECT_FALSE(messages[1].Has("rescue.channel"));
    }
}

TEST_F(DissectorTest, MarksMalformedAndOddPackets)
{
    struct SCase
    {
        const char* pszName;
        Bytes bytes;
        std::string strExpert; // the expert item the packet must carry
        std::string strText;   // part of its message
    };
    Bytes longData = DataMsg(5, Pattern(MSG_DATA_MAX_PAYLOAD + 1));
    const SCase cases[] = {
        {"version 4", {4, 0, 0, 9, 2, 5, 0, 0, 0}, "rescue.malformed_header", "version is 4, expected 3"},
        {"reserved byte set",
         {3, 1, 0, 9, 2, 5, 0, 0, 0},
         "rescue.malformed_header",
         "reserved byte is 1, expected 0"},
        {"length below the header",
         {3, 0, 0, 3, 2, 5, 0, 0, 0},
         "rescue.malformed_header",
         "length is 3, expected at least 4"},
        {"length zero", {3, 0, 0, 0}, "rescue.malformed_header", "length is 0, expected at least 4"},
        {"grant of 8 bytes",
         {3, 0, 0, 8, 2, 5, 0, 0},
         "rescue.short_message",
         "MSG_GRANT is 8 bytes long, expected 9"},
        {"result without status",
         {3, 0, 0, 6, 4, 5},
         "rescue.short_message",
         "MSG_RESULT is 6 bytes long, expected 7"},
        {"packet without type", {3, 0, 0, 4}, "rescue.empty_packet", "no message type"},
        {"unknown type", {3, 0, 0, 5, 9}, "rescue.unknown_type", "type 9"},
        {"payload over 1024 bytes", longData, "rescue.long_payload",
         "1025 bytes long, expected at most 1024"},
    };

    // Each case on its own connection: the start request, the odd packet from
    // the peer, then a good grant in a later segment, which must decode again.
    const std::string strPath = m_dir.File("odd.pcap");
    {
        CPcapWriter pcap(strPath);
        unsigned nClientPort = 41000;
        for (const auto& c : cases)
            pcap.AddStream(nClientPort++, RESCUE_TCP_PORT,
                           {{true, StartMsg("a.hvp")}, {false, c.bytes}, {false, GrantMsg(5)}});
        ASSERT_TRUE(pcap.IsGood());
    }
    const auto decoded = Decode(strPath);

    unsigned nClientPort = 41000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto messages = MessagesOnPort(decoded, nClientPort++);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].Get("rescue.type_name"), "MSG_START");
        EXPECT_TRUE(messages[1].Has(c.strExpert));
        EXPECT_NE(messages[1].Get("_ws.expert.message").find(c.strText), std::string::npos)
            << messages[1].Get("_ws.expert.message");
        EXPECT_EQ(messages[2].Get("rescue.type_name"), "MSG_GRANT");
        EXPECT_EQ(messages[2].Get("rescue.channel"), "5");
    }
}
