// The pieces of rescue-send that a fleet leans on, in-process: reading
// addresses and ranges, refusing the same MCU twice, the queue of --parallel,
// the board that fits a fleet on one screen, the JSON record's ASCII lines and
// a usage error where a person started the tool without a console of their own.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <QJsonDocument>
#include <QJsonObject>

#include "AddressList.h"
#include "FleetBoard.h"
#include "FleetQueue.h"
#include "JsonRecord.h"
#include "SendOptions.h"
#include "support/PeerProcess.h"
#include "support/ScriptedMessageBoxes.h"

namespace {
std::vector<std::string> Addresses(const std::vector<SAddressEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.strAddress);
    return out;
}

TEST(FleetInput, OneItemIsAnAddressOrARangeOfTheLastNumber)
{
    const struct
    {
        const char* pszItem;
        std::vector<std::string> expected; // empty: refused
        std::string strError;              // what the refusal starts with
    } cases[] = {
        {"10.0.0.7", {"10.0.0.7"}, ""},
        {"0.0.0.1", {"0.0.0.1"}, ""},
        {"0.0.0.0",
         {},
         "'0.0.0.0' is not an MCU's address (expected the MCU's own address, like 192.168.1.20)"},
        {"0.0.0.0-2", {}, "range '0.0.0.0-2' includes 0.0.0.0, which is not an MCU's address"},
        {"255.255.255.255", {"255.255.255.255"}, ""},
        {"10.0.0.1-3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, ""},
        {"10.0.0.9-9", {"10.0.0.9"}, ""},
        {"10.0.0.254-255", {"10.0.0.254", "10.0.0.255"}, ""},
        {"10.0.0.0-1", {"10.0.0.0", "10.0.0.1"}, ""},
        {"10.0.0.9-3",
         {},
         "range '10.0.0.9-3' ends before it starts (expected the range's end from 9 to 255)"},
        {"10.0.0.1-256", {}, "range '10.0.0.1-256' ends past 255 (expected the range's end from 1 to 255)"},
        {"10.0.0.1-1000", {}, "'10.0.0.1-1000' is not a dotted IPv4 address or range"},
        {"10.0.0.1-", {}, "'10.0.0.1-' is not a dotted IPv4 address or range"},
        {"10.0.0.1-x", {}, "'10.0.0.1-x' is not a dotted IPv4 address or range"},
        {"10.0.0.1-05", {}, "'10.0.0.1-05' is not a dotted IPv4 address or range"},
        {"10.0.0.1-2-3", {}, "'10.0.0.1-2-3' is not a dotted IPv4 address or range"},
        {"10.0.0-5", {}, "'10.0.0-5' is not a dotted IPv4 address or range"},
        {"10.0.0.1-10.0.0.5", {}, "'10.0.0.1-10.0.0.5' is not a dotted IPv4 address or range"},
        {"-5", {}, "'-5' is not a dotted IPv4 address or range"},
        {"10.0.0", {}, "'10.0.0' is not a dotted IPv4 address (expected four numbers from 0 to 255"},
        {"10.0.0.256", {}, "'10.0.0.256' is not a dotted IPv4 address"},
        {"010.0.0.1", {}, "'010.0.0.1' is not a dotted IPv4 address"},
        // Spaces around an address are no part of it, wherever it is read.
        {"10.0.0.1 ", {"10.0.0.1"}, ""},
        {"mcu.local", {}, "'mcu.local' is not a dotted IPv4 address"},
        {"", {}, "'' is not a dotted IPv4 address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszItem);
        std::vector<SAddressEntry> out{{"1.1.1.1", "argument 2"}};
        const std::string strError = ExpandAddressItem(c.pszItem, "argument 3", out);
        if (c.expected.empty()) {
            EXPECT_EQ(strError.rfind(c.strError, 0), 0u) << strError;
            EXPECT_EQ(out.size(), 1u) << "a refused item adds nothing";
            continue;
        }
        EXPECT_EQ(strError, "");
        ASSERT_EQ(out.size(), c.expected.size() + 1);
        out.erase(out.begin());
        EXPECT_EQ(Addresses(out), c.expected);
        const std::string strItem = c.pszItem;
        const std::string strFrom =
            strItem.find('-') == std::string::npos ? "argument 3" : "argument 3 (range " + strItem + ")";
        for (const auto& entry : out)
            EXPECT_EQ(entry.strFrom, strFrom);
    }
}

TEST(FleetInput, AddressFileSkipsBlanksAndCommentsAndNamesABadLine)
{
    const struct
    {
        const char* pszName;
        std::string strText;
        std::vector<std::string> expected;
        std::string strError;
    } cases[] = {
        {"empty", "", {}, ""},
        {"blanks and comments only", "\n  \n# the rig\n\t# more\n", {}, ""},
        {"one per line", "10.0.0.1\n10.0.0.2\n10.0.0.3\n", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, ""},
        {"no newline at the end", "10.0.0.1\n10.0.0.2", {"10.0.0.1", "10.0.0.2"}, ""},
        {"CRLF, indent and trailing comments",
         "  10.0.0.1\r\n10.0.0.2   # bench 2\r\n\r\n",
         {"10.0.0.1", "10.0.0.2"},
         ""},
        {"ranges beside addresses",
         "# rack A\n10.0.1.1-2\n10.0.2.7\n",
         {"10.0.1.1", "10.0.1.2", "10.0.2.7"},
         ""},
        {"a bad line is named by its number",
         "10.0.0.1\n\n10.0.0.300\n",
         {},
         "hosts.txt line 3: '10.0.0.300' is not a dotted IPv4 address"},
        {"two on one line", "10.0.0.1 10.0.0.2\n", {}, "hosts.txt line 1: '10.0.0.1 10.0.0.2' is not"},
        {"a bad range", "10.0.0.1\n10.0.0.5-2\n", {}, "hosts.txt line 2: range '10.0.0.5-2' ends before"},
        // What an editor that saves "UTF-8 with BOM" puts first.
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "10.0.0.1\n10.0.0.2\n",
         {"10.0.0.1", "10.0.0.2"},
         ""},
        {"a byte-order mark before a comment", "\xEF\xBB\xBF# rack\n10.0.0.1\n", {"10.0.0.1"}, ""},
        {"a byte-order mark later is no address",
         "10.0.0.1\n\xEF\xBB\xBF"
         "10.0.0.2\n",
         {},
         "hosts.txt line 2: a byte-order mark (U+FEFF) before '10.0.0.2' (expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::istringstream in(c.strText);
        std::vector<SAddressEntry> out;
        const std::string strError = ReadAddressLines(in, "hosts.txt", out);
        EXPECT_EQ(strError.rfind(c.strError, 0), 0u) << strError;
        if (!c.strError.empty()) {
            EXPECT_TRUE(out.empty()) << "nothing is taken from a file with a bad line";
            continue;
        }
        EXPECT_EQ(strError, "");
        EXPECT_EQ(Addresses(out), c.expected);
    }

    std::istringstream in("\n10.0.0.4\n10.0.0.8-9\n");
    std::vector<SAddressEntry> out;
    ASSERT_EQ(ReadAddressLines(in, "rack.txt", out), "");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].strFrom, "rack.txt line 2");
    EXPECT_EQ(out[2].strFrom, "rack.txt line 3 (range 10.0.0.8-9)");
}

TEST(FleetInput, TheSameAddressTwiceIsNamedWithBothPlaces)
{
    const struct
    {
        std::vector<SAddressEntry> entries;
        std::string strError;
    } cases[] = {
        {{{"10.0.0.1", "argument 2"}, {"10.0.0.2", "argument 3"}}, ""},
        {{{"10.0.0.1", "argument 2"}, {"10.0.0.1", "argument 3"}},
         "address 10.0.0.1 is given twice (argument 2 and argument 3); two sessions to one MCU would "
         "corrupt its rescue"},
        {{{"10.0.0.5", "argument 2"},
          {"10.0.0.4", "hosts.txt line 1 (range 10.0.0.4-6)"},
          {"10.0.0.5", "hosts.txt line 1 (range 10.0.0.4-6)"}},
         "address 10.0.0.5 is given twice (argument 2 and hosts.txt line 1 (range 10.0.0.4-6))"},
    };
    for (const auto& c : cases) {
        const std::string strError = FindDuplicateAddress(c.entries);
        EXPECT_EQ(strError.substr(0, c.strError.size()), c.strError);
        EXPECT_EQ(strError.empty(), c.strError.empty()) << strError;
    }
}

// The command line puts the pieces together: argument addresses first, then
// each file's, every one accounted for, duplicates across them refused.
TEST(FleetInput, CommandLineJoinsArgumentsAndAddressFiles)
{
    CTempDir dir;
    const std::string strRack = dir.File("rack.txt");
    const std::string strOther = dir.File("other.txt");
    const std::string strEmpty = dir.File("empty.txt");
    auto write = [](const std::string& strPath, const std::string& strText) {
        FILE* pFile = std::fopen(strPath.c_str(), "w");
        std::fputs(strText.c_str(), pFile);
        std::fclose(pFile);
    };
    write(strRack, "# rack\n10.0.1.1-3\n");
    write(strOther, "10.0.2.1\n10.0.0.2\n");
    write(strEmpty, "# nothing yet\n");

    const struct
    {
        std::vector<std::string> args;
        std::vector<std::string> expected;
        std::string strError;
    } cases[] = {
        {{"f.hvp", "10.0.0.1-2", "--addresses", strRack},
         {"10.0.0.1", "10.0.0.2", "10.0.1.1", "10.0.1.2", "10.0.1.3"},
         ""},
        {{"--addresses", strRack, "f.hvp"}, {"10.0.1.1", "10.0.1.2", "10.0.1.3"}, ""},
        {{"--addresses=" + strOther, "--addresses", strRack, "f.hvp"},
         {"10.0.2.1", "10.0.0.2", "10.0.1.1", "10.0.1.2", "10.0.1.3"},
         ""},
        {{"f.hvp", "10.0.0.1-2", "--addresses", strOther},
         {},
         "address 10.0.0.2 is given twice (argument 2 (range 10.0.0.1-2) and " + strOther + " line 2)"},
        {{"f.hvp", "10.0.1.2", "10.0.1.2"},
         {},
         "address 10.0.1.2 is given twice (argument 2 and argument 3)"},
        {{"f.hvp", "--addresses", dir.File("missing.txt")},
         {},
         "cannot open the address file '" + dir.File("missing.txt") + "'"},
        {{"f.hvp", "--addresses", strEmpty}, {}, "no ADDRESS in the address files"},
        {{"f.hvp", "--addresses", strRack, "--addresses", strOther, "--addresses", strRack},
         {},
         "the address file '" + strRack + "' is given twice (--addresses " + strRack +
             " twice); each list may be read once"},
        {{"f.hvp", "--addresses", strRack, "--addresses", dir.Path() + "/./rack.txt"},
         {},
         "the address file '" + dir.Path() + "/./rack.txt' is given twice (the same file as '" + strRack +
             "')"},
        {{"f.hvp", "--addresses", "-", "--addresses", "-"},
         {},
         "the address file '-' is given twice (--addresses - twice); each list may be read once"},
        {{"f.hvp", "--addresses"}, {}, "option '--addresses' needs a value"},
        {{"--parallel", "0", "f.hvp", "10.0.0.1"},
         {},
         "invalid value '0' for --parallel (expected a number of transfers from 1 to 1000000)"},
        {{"--parallel", "2x", "f.hvp", "10.0.0.1"}, {}, "invalid value '2x' for --parallel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const SSendCommand command = ParseSendCommand(c.args);
        if (!c.strError.empty()) {
            EXPECT_EQ(command.action, ESendAction::BadUsage);
            EXPECT_EQ(command.strError.substr(0, c.strError.size()), c.strError) << command.strError;
            continue;
        }
        ASSERT_EQ(command.action, ESendAction::Run) << command.strError;
        EXPECT_EQ(command.options.strFile, "f.hvp");
        EXPECT_EQ(command.options.addresses, c.expected);
    }
    const SSendCommand parallel = ParseSendCommand({"--parallel=16", "f.hvp", "10.0.0.1"});
    ASSERT_EQ(parallel.action, ESendAction::Run);
    EXPECT_EQ(parallel.options.nParallel, 16u);
    EXPECT_EQ(ParseSendCommand({"f.hvp", "10.0.0.1"}).options.nParallel, 0u) << "all at once by default";
}

TEST(FleetQueue, AtMostNRunAndTheRestStartInOrder)
{
    const struct
    {
        std::size_t nCount;
        std::size_t nParallel;
        std::size_t nFirstWave;
    } cases[] = {{5, 0, 5}, {5, 2, 2}, {5, 5, 5}, {5, 9, 5}, {1, 1, 1}, {3, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nCount) + " rows, " + std::to_string(c.nParallel) + " at once");
        CFleetQueue queue(c.nCount, c.nParallel);
        std::vector<std::size_t> started;
        while (const auto nRow = queue.TakeNext())
            started.push_back(*nRow);
        ASSERT_EQ(started.size(), c.nFirstWave);
        EXPECT_EQ(queue.GetRunning(), c.nFirstWave);
        EXPECT_EQ(queue.GetWaiting(), c.nCount - c.nFirstWave);
        // Each end lets exactly the next one in.
        while (started.size() < c.nCount) {
            queue.Finished();
            const auto nRow = queue.TakeNext();
            ASSERT_TRUE(nRow.has_value());
            EXPECT_EQ(*nRow, started.size());
            started.push_back(*nRow);
            EXPECT_FALSE(queue.TakeNext().has_value());
            EXPECT_EQ(queue.GetRunning(), c.nFirstWave);
        }
        EXPECT_EQ(queue.GetWaiting(), 0u);
    }

    CFleetQueue interrupted(10, 3);
    while (interrupted.TakeNext()) {
    }
    interrupted.DropWaiting();
    interrupted.Finished();
    EXPECT_FALSE(interrupted.TakeNext().has_value()) << "nothing starts after an interrupt";
    EXPECT_EQ(interrupted.GetWaiting(), 0u);
}

// One address's line is a pure function of its row, the terminal's width and
// the time: the state shortens first, the address never.
struct SBoardLineRow
{
    const char* pszName;
    std::chrono::milliseconds sinceSending;
    std::size_t nColumns;
    const char* pszLine;
};

void PrintTo(const SBoardLineRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CBoardLine : public ::testing::TestWithParam<SBoardLineRow>
{
};

TEST_P(CBoardLine, KeepsTheAddressAndTheLongestStateThatFits)
{
    const auto started = std::chrono::steady_clock::now();
    SBoardRow row;
    row.strAddress = "10.0.0.7";
    row.stage = EBoardStage::Running;
    row.ePhase = ETransferPhase::Sending;
    row.nPercent = 25;
    row.nBytes = 1u << 20;
    row.nSize = 4u << 20;
    row.started = started;
    EXPECT_EQ(BoardLine(row, GetParam().nColumns, started + GetParam().sinceSending), GetParam().pszLine);
}

INSTANTIATE_TEST_SUITE_P(
    FleetBoard, CBoardLine,
    ::testing::Values(
        // 1 MiB in 1.5 s: 682.7 KiB/s, 4.5 s left, which the board rounds down.
        SBoardLineRow{.pszName = "Wide",
                      .sinceSending = std::chrono::milliseconds(1500),
                      .nColumns = 80,
                      .pszLine = "10.0.0.7          25%  1.0 MiB of 4.0 MiB  682.7 KiB/s  ETA 0:04"},
        SBoardLineRow{.pszName = "NoRoomForTheRate",
                      .sinceSending = std::chrono::milliseconds(1500),
                      .nColumns = 50,
                      .pszLine = "10.0.0.7          25%  1.0 MiB/4.0 MiB  ETA 0:04"},
        SBoardLineRow{.pszName = "OnlyTheTimeLeft",
                      .sinceSending = std::chrono::milliseconds(1500),
                      .nColumns = 40,
                      .pszLine = "10.0.0.7          25%  ETA 0:04"},
        SBoardLineRow{.pszName = "CutAfterTheAddress",
                      .sinceSending = std::chrono::milliseconds(1500),
                      .nColumns = 20,
                      .pszLine = "10.0.0.7          2"},
        // A rate from a fraction of a second says more about the start-up.
        SBoardLineRow{.pszName = "BeforeTheRateSettles",
                      .sinceSending = std::chrono::milliseconds(100),
                      .nColumns = 80,
                      .pszLine = "10.0.0.7          25%  1.0 MiB of 4.0 MiB"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(FleetBoard, TotalsLineSaysWhereTheFleetStands)
{
    const struct
    {
        SFleetTotals totals;
        std::string strLine;
    } cases[] = {
        {{0, 0, 0, 1000, 0, 1000u << 20, 0, {}, nullptr},
         "rescued 0  failed 0  running 0  waiting 1000  0 B of 1000.0 MiB"},
        {{10, 2, 100, 888, 512u << 20, 1024u << 20, 0.1, {}, nullptr},
         "rescued 10  failed 2  running 100  waiting 888  512.0 MiB of 1.0 GiB"},
        {{10, 2, 100, 888, 512u << 20, 1024u << 20, 2.0, {}, nullptr},
         "rescued 10  failed 2  running 100  waiting 888  512.0 MiB of 1.0 GiB  256.0 MiB/s  0:02 left"},
        {{3, 0, 0, 0, 3000, 3000, 1.0, {}, nullptr},
         "rescued 3  failed 0  running 0  waiting 0  2.9 KiB of 2.9 KiB  2.9 KiB/s  0:00 left"},
        // Failed addresses keep their planned bytes in the total; only what
        // the others still have to send counts toward the time left.
        {{1, 1, 1, 0, 256u << 20, 768u << 20, 2.0, 128u << 20, nullptr},
         "rescued 1  failed 1  running 1  waiting 0  256.0 MiB of 768.0 MiB  128.0 MiB/s  0:01 left"},
        {{0, 0, 3, 7, 10u << 20, 3500u << 20, 2.0, {}, "interrupted"},
         "rescued 0  failed 0  running 3  waiting 7  10.0 MiB of 3.4 GiB  interrupted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FleetTotalsLine(c.totals), c.strLine);
}

TEST(FleetBoard, ANarrowTotalsLineShortensItsCountsAndBytesButKeepsRateAndTimeLeft)
{
    const SFleetTotals totals{212, 3, 50, 735, 1700u << 20, 7800ull << 20, 18.0, {}, nullptr};
    const struct
    {
        std::size_t nColumns;
        std::string strLine;
    } cases[] = {
        {0, "rescued 212  failed 3  running 50  waiting 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        {90, "rescued 212  failed 3  running 50  waiting 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        {80, "ok 212 fail 3 run 50 wait 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        {59, "ok 212 fail 3  1.7 GiB/7.6 GiB  94.4 MiB/s  1:04 left"},
        {40, "ok 212 fail 3  94.4 MiB/s  1:04 left"},
        {25, "94.4 MiB/s  1:04 left"},
        {10, "94.4 MiB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nColumns);
        EXPECT_EQ(FleetTotalsLine(totals, c.nColumns), c.strLine);
    }
}

TEST(FleetBoard, NeverMoreLinesThanTheTerminalHas)
{
    std::vector<std::string> running;
    for (int i = 0; i < 50; ++i)
        running.push_back("10.0.0." + std::to_string(i));
    const struct
    {
        std::size_t nRunning;
        std::size_t nRows;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 24, {"T"}},
        {3, 0, {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2"}},
        {3, 4, {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2"}},
        {4, 4, {"T", "10.0.0.0", "10.0.0.1", "... and 2 more running"}},
        {50, 5, {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2", "... and 47 more running"}},
        {50, 2, {"T", "... and 50 more running"}},
        {50, 1, {"T"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nRunning) + " running, " + std::to_string(c.nRows) + " rows");
        const std::vector<std::string> lines = FitFleetBoard(
            "T", std::vector<std::string>(running.begin(), running.begin() + static_cast<long>(c.nRunning)),
            c.nRows);
        EXPECT_EQ(lines, c.expected);
        if (c.nRows > 0) {
            EXPECT_LE(lines.size(), c.nRows);
        }
    }
}

// Every character beyond ASCII as \uXXXX, a surrogate pair beyond U+FFFF;
// what JSON escapes already (quotes, backslashes, control characters) stays.
TEST(JsonRecord, LinesAreAsciiAndDecodeToTheSameText)
{
    const struct
    {
        const char* pszText;
        const char* pszJson;
    } cases[] = {
        {"plain.hvp", "{\"f\":\"plain.hvp\"}"},
        {"C:\\\u03a9\u03bc\u03ad\u03b3\u03b1\\\"a\".hvp",
         "{\"f\":\"C:\\\\\\u03a9\\u03bc\\u03ad\\u03b3\\u03b1\\\\\\\"a\\\".hvp\"}"},
        {"\u8868\u793a\t\u00e9", "{\"f\":\"\\u8868\\u793a\\t\\u00e9\"}"},
        {"\U0001F600\uFF3C", "{\"f\":\"\\ud83d\\ude00\\uff3c\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        const QString strText = QString::fromUtf8(c.pszText);
        const QByteArray json =
            JsonAscii(QJsonDocument(QJsonObject{{"f", strText}}).toJson(QJsonDocument::Compact));
        EXPECT_EQ(json.toStdString(), c.pszJson);
        EXPECT_EQ(QJsonDocument::fromJson(json).object().value("f").toString(), strText);
    }
}

// Only a console that is the program's alone, shown to a person and holding
// standard error closes with the error on it: only then a box (Windows gives
// such a console to a program started from a shortcut or Explorer).
TEST(UsageError, ABoxOnlyWhereTheConsoleGoesWithTheProgram)
{
    const struct
    {
        const char* pszWhat;
        SConsoleFacts facts;
        bool bBox;
    } cases[] = {
        {"a console of its own", {1, true, true}, true},
        {"a shell's console", {2, true, true}, false},
        {"no console", {0, false, true}, false},
        {"standard error redirected", {1, false, true}, false},
        {"a session nobody sees", {1, true, false}, false},
        {"Linux", KitConsoleFacts(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
#ifdef _WIN32
        if (std::string(c.pszWhat) == "Linux")
            continue;
#endif
        CScriptedMessageBoxes boxes;
        SayUsageError("unknown option '--colour'", c.facts, &boxes);
        if (!c.bBox) {
            EXPECT_TRUE(boxes.Shown().empty());
            continue;
        }
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].strText, "unknown option '--colour'\n\nTry 'rescue-send --help'.");
        EXPECT_EQ(boxes.Shown()[0].strCaption, "rescue-send");
        EXPECT_EQ(boxes.Shown()[0].nType, MB_OK | MB_ICONHAND);
    }
}
} // namespace
