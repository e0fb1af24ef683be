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

// A row's name in the test's own name.
template <class TRow> std::string RowName(const ::testing::TestParamInfo<TRow>& info)
{
    return std::string(info.param.pszName);
}

struct SItemRow
{
    const char* pszName;
    const char* pszItem;
    std::vector<std::string> expected = {}; // empty: refused
    std::string strError = {};              // what the refusal starts with
};

void PrintTo(const SItemRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CAddressItemTest : public ::testing::TestWithParam<SItemRow>
{
};

TEST_P(CAddressItemTest, OneItemIsAnAddressOrARangeOfTheLastNumber)
{
    const SItemRow& c = GetParam();
    std::vector<SAddressEntry> out{{"1.1.1.1", "argument 2"}};
    const std::string strError = ExpandAddressItem(c.pszItem, "argument 3", out);
    if (c.expected.empty()) {
        EXPECT_EQ(strError.rfind(c.strError, 0), 0u) << strError;
        EXPECT_EQ(out.size(), 1u) << "a refused item adds nothing";
        return;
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

INSTANTIATE_TEST_SUITE_P(
    FleetInput, CAddressItemTest,
    ::testing::Values(
        SItemRow{.pszName = "OneAddress", .pszItem = "10.0.0.7", .expected = {"10.0.0.7"}},
        SItemRow{.pszName = "LowestAddress", .pszItem = "0.0.0.1", .expected = {"0.0.0.1"}},
        SItemRow{.pszName = "TheUnspecifiedAddress",
                 .pszItem = "0.0.0.0",
                 .strError =
                     "'0.0.0.0' is not an MCU's address (expected the MCU's own address, like 192.168.1.20)"},
        SItemRow{.pszName = "ARangeFromTheUnspecifiedAddress",
                 .pszItem = "0.0.0.0-2",
                 .strError = "range '0.0.0.0-2' includes 0.0.0.0, which is not an MCU's address"},
        SItemRow{.pszName = "HighestAddress", .pszItem = "255.255.255.255", .expected = {"255.255.255.255"}},
        SItemRow{
            .pszName = "ARange", .pszItem = "10.0.0.1-3", .expected = {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        SItemRow{.pszName = "ARangeOfOne", .pszItem = "10.0.0.9-9", .expected = {"10.0.0.9"}},
        SItemRow{.pszName = "ARangeToTheTop",
                 .pszItem = "10.0.0.254-255",
                 .expected = {"10.0.0.254", "10.0.0.255"}},
        SItemRow{.pszName = "ARangeFromZero", .pszItem = "10.0.0.0-1", .expected = {"10.0.0.0", "10.0.0.1"}},
        SItemRow{
            .pszName = "ARangeBackwards",
            .pszItem = "10.0.0.9-3",
            .strError = "range '10.0.0.9-3' ends before it starts (expected the range's end from 9 to 255)"},
        SItemRow{.pszName = "ARangePast255",
                 .pszItem = "10.0.0.1-256",
                 .strError = "range '10.0.0.1-256' ends past 255 (expected the range's end from 1 to 255)"},
        SItemRow{.pszName = "ARangeEndOfFourDigits",
                 .pszItem = "10.0.0.1-1000",
                 .strError = "'10.0.0.1-1000' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ARangeWithoutItsEnd",
                 .pszItem = "10.0.0.1-",
                 .strError = "'10.0.0.1-' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ARangeEndNotANumber",
                 .pszItem = "10.0.0.1-x",
                 .strError = "'10.0.0.1-x' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ARangeEndWithALeadingZero",
                 .pszItem = "10.0.0.1-05",
                 .strError = "'10.0.0.1-05' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "TwoRangeEnds",
                 .pszItem = "10.0.0.1-2-3",
                 .strError = "'10.0.0.1-2-3' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ARangeOfThreeNumbers",
                 .pszItem = "10.0.0-5",
                 .strError = "'10.0.0-5' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ARangeOfTwoAddresses",
                 .pszItem = "10.0.0.1-10.0.0.5",
                 .strError = "'10.0.0.1-10.0.0.5' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "OnlyARangeEnd",
                 .pszItem = "-5",
                 .strError = "'-5' is not a dotted IPv4 address or range"},
        SItemRow{.pszName = "ThreeNumbers",
                 .pszItem = "10.0.0",
                 .strError = "'10.0.0' is not a dotted IPv4 address (expected four numbers from 0 to 255"},
        SItemRow{.pszName = "ANumberPast255",
                 .pszItem = "10.0.0.256",
                 .strError = "'10.0.0.256' is not a dotted IPv4 address"},
        SItemRow{.pszName = "ALeadingZero",
                 .pszItem = "010.0.0.1",
                 .strError = "'010.0.0.1' is not a dotted IPv4 address"},
        // Spaces around an address are no part of it, wherever it is read.
        SItemRow{.pszName = "ATrailingSpace", .pszItem = "10.0.0.1 ", .expected = {"10.0.0.1"}},
        SItemRow{.pszName = "AHostName",
                 .pszItem = "mcu.local",
                 .strError = "'mcu.local' is not a dotted IPv4 address"},
        SItemRow{.pszName = "Nothing", .pszItem = "", .strError = "'' is not a dotted IPv4 address"}),
    RowName<SItemRow>);

struct SAddressFileRow
{
    const char* pszName;
    std::string strText;
    std::vector<std::string> expected = {};
    std::string strError = {};
};

void PrintTo(const SAddressFileRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CAddressFileTest : public ::testing::TestWithParam<SAddressFileRow>
{
};

TEST_P(CAddressFileTest, AddressFileSkipsBlanksAndCommentsAndNamesABadLine)
{
    const SAddressFileRow& c = GetParam();
    std::istringstream in(c.strText);
    std::vector<SAddressEntry> out;
    const std::string strError = ReadAddressLines(in, "hosts.txt", out);
    EXPECT_EQ(strError.rfind(c.strError, 0), 0u) << strError;
    if (!c.strError.empty()) {
        EXPECT_TRUE(out.empty()) << "nothing is taken from a file with a bad line";
        return;
    }
    EXPECT_EQ(strError, "");
    EXPECT_EQ(Addresses(out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FleetInput, CAddressFileTest,
    ::testing::Values(
        SAddressFileRow{.pszName = "Empty", .strText = ""},
        SAddressFileRow{.pszName = "BlanksAndCommentsOnly", .strText = "\n  \n# the rig\n\t# more\n"},
        SAddressFileRow{.pszName = "OnePerLine",
                        .strText = "10.0.0.1\n10.0.0.2\n10.0.0.3\n",
                        .expected = {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        SAddressFileRow{.pszName = "NoNewlineAtTheEnd",
                        .strText = "10.0.0.1\n10.0.0.2",
                        .expected = {"10.0.0.1", "10.0.0.2"}},
        SAddressFileRow{.pszName = "CrlfIndentAndTrailingComments",
                        .strText = "  10.0.0.1\r\n10.0.0.2   # bench 2\r\n\r\n",
                        .expected = {"10.0.0.1", "10.0.0.2"}},
        SAddressFileRow{.pszName = "RangesBesideAddresses",
                        .strText = "# rack A\n10.0.1.1-2\n10.0.2.7\n",
                        .expected = {"10.0.1.1", "10.0.1.2", "10.0.2.7"}},
        SAddressFileRow{.pszName = "ABadLineIsNamedByItsNumber",
                        .strText = "10.0.0.1\n\n10.0.0.300\n",
                        .strError = "hosts.txt line 3: '10.0.0.300' is not a dotted IPv4 address"},
        SAddressFileRow{.pszName = "TwoOnOneLine",
                        .strText = "10.0.0.1 10.0.0.2\n",
                        .strError = "hosts.txt line 1: '10.0.0.1 10.0.0.2' is not"},
        SAddressFileRow{.pszName = "ABadRange",
                        .strText = "10.0.0.1\n10.0.0.5-2\n",
                        .strError = "hosts.txt line 2: range '10.0.0.5-2' ends before"},
        // What an editor that saves "UTF-8 with BOM" puts first.
        SAddressFileRow{.pszName = "AByteOrderMark",
                        .strText = "\xEF\xBB\xBF"
                                   "10.0.0.1\n10.0.0.2\n",
                        .expected = {"10.0.0.1", "10.0.0.2"}},
        SAddressFileRow{.pszName = "AByteOrderMarkBeforeAComment",
                        .strText = "\xEF\xBB\xBF# rack\n10.0.0.1\n",
                        .expected = {"10.0.0.1"}},
        SAddressFileRow{
            .pszName = "AByteOrderMarkLaterIsNoAddress",
            .strText = "10.0.0.1\n\xEF\xBB\xBF"
                       "10.0.0.2\n",
            .strError = "hosts.txt line 2: a byte-order mark (U+FEFF) before '10.0.0.2' (expected"}),
    RowName<SAddressFileRow>);

TEST(FleetInput, AnAddressFilesEntriesSayTheirLines)
{
    std::istringstream in("\n10.0.0.4\n10.0.0.8-9\n");
    std::vector<SAddressEntry> out;
    ASSERT_EQ(ReadAddressLines(in, "rack.txt", out), "");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].strFrom, "rack.txt line 2");
    EXPECT_EQ(out[2].strFrom, "rack.txt line 3 (range 10.0.0.8-9)");
}

struct SDuplicateRow
{
    const char* pszName;
    std::vector<SAddressEntry> entries;
    std::string strError = {};
};

void PrintTo(const SDuplicateRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CDuplicateAddressTest : public ::testing::TestWithParam<SDuplicateRow>
{
};

TEST_P(CDuplicateAddressTest, TheSameAddressTwiceIsNamedWithBothPlaces)
{
    const SDuplicateRow& c = GetParam();
    const std::string strError = FindDuplicateAddress(c.entries);
    EXPECT_EQ(strError.substr(0, c.strError.size()), c.strError);
    EXPECT_EQ(strError.empty(), c.strError.empty()) << strError;
}

INSTANTIATE_TEST_SUITE_P(
    FleetInput, CDuplicateAddressTest,
    ::testing::Values(
        SDuplicateRow{.pszName = "TwoAddresses",
                      .entries = {{"10.0.0.1", "argument 2"}, {"10.0.0.2", "argument 3"}}},
        SDuplicateRow{.pszName = "TheSameTwice",
                      .entries = {{"10.0.0.1", "argument 2"}, {"10.0.0.1", "argument 3"}},
                      .strError = "address 10.0.0.1 is given twice (argument 2 and argument 3); two "
                                  "sessions to one MCU would corrupt its rescue"},
        SDuplicateRow{.pszName = "InAFilesRange",
                      .entries = {{"10.0.0.5", "argument 2"},
                                  {"10.0.0.4", "hosts.txt line 1 (range 10.0.0.4-6)"},
                                  {"10.0.0.5", "hosts.txt line 1 (range 10.0.0.4-6)"}},
                      .strError = "address 10.0.0.5 is given twice (argument 2 and hosts.txt line 1 "
                                  "(range 10.0.0.4-6))"}),
    RowName<SDuplicateRow>);

// A command line's address files, in a folder of the row's own: {dir} is the
// folder, {rack}, {other} and {empty} the files in it.
struct SJoinRow
{
    const char* pszName;
    std::vector<std::string> args;
    std::vector<std::string> expected = {};
    std::string strError = {};
};

void PrintTo(const SJoinRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CJoinAddressesTest : public ::testing::TestWithParam<SJoinRow>
{
protected:
    void SetUp() override
    {
        Write(m_dir.File("rack.txt"), "# rack\n10.0.1.1-3\n");
        Write(m_dir.File("other.txt"), "10.0.2.1\n10.0.0.2\n");
        Write(m_dir.File("empty.txt"), "# nothing yet\n");
    }
    std::string Expand(std::string str) const
    {
        const std::pair<const char*, std::string> names[] = {{"{rack}", m_dir.File("rack.txt")},
                                                             {"{other}", m_dir.File("other.txt")},
                                                             {"{empty}", m_dir.File("empty.txt")},
                                                             {"{dir}", m_dir.Path()}};
        for (const auto& [pszName, strPath] : names)
            for (auto nAt = str.find(pszName); nAt != std::string::npos; nAt = str.find(pszName))
                str.replace(nAt, std::string(pszName).size(), strPath);
        return str;
    }
    static void Write(const std::string& strPath, const std::string& strText)
    {
        FILE* pFile = std::fopen(strPath.c_str(), "w");
        std::fputs(strText.c_str(), pFile);
        std::fclose(pFile);
    }
    CTempDir m_dir;
};

// The command line puts the pieces together: argument addresses first, then
// each file's, every one accounted for, duplicates across them refused.
TEST_P(CJoinAddressesTest, CommandLineJoinsArgumentsAndAddressFiles)
{
    const SJoinRow& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& strArg : c.args)
        args.push_back(Expand(strArg));
    const std::string strError = Expand(c.strError);
    const SSendCommand command = ParseSendCommand(args);
    if (!strError.empty()) {
        EXPECT_EQ(command.action, ESendAction::BadUsage);
        EXPECT_EQ(command.strError.substr(0, strError.size()), strError) << command.strError;
        return;
    }
    ASSERT_EQ(command.action, ESendAction::Run) << command.strError;
    EXPECT_EQ(command.options.strFile, "f.hvp");
    EXPECT_EQ(command.options.addresses, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FleetInput, CJoinAddressesTest,
    ::testing::Values(
        SJoinRow{.pszName = "ArgumentsThenAFile",
                 .args = {"f.hvp", "10.0.0.1-2", "--addresses", "{rack}"},
                 .expected = {"10.0.0.1", "10.0.0.2", "10.0.1.1", "10.0.1.2", "10.0.1.3"}},
        SJoinRow{.pszName = "OnlyAFile",
                 .args = {"--addresses", "{rack}", "f.hvp"},
                 .expected = {"10.0.1.1", "10.0.1.2", "10.0.1.3"}},
        SJoinRow{.pszName = "TwoFilesInTheirOrder",
                 .args = {"--addresses={other}", "--addresses", "{rack}", "f.hvp"},
                 .expected = {"10.0.2.1", "10.0.0.2", "10.0.1.1", "10.0.1.2", "10.0.1.3"}},
        SJoinRow{
            .pszName = "TwiceInAnArgumentAndAFile",
            .args = {"f.hvp", "10.0.0.1-2", "--addresses", "{other}"},
            .strError = "address 10.0.0.2 is given twice (argument 2 (range 10.0.0.1-2) and {other} line 2)"},
        SJoinRow{.pszName = "TwiceAsArguments",
                 .args = {"f.hvp", "10.0.1.2", "10.0.1.2"},
                 .strError = "address 10.0.1.2 is given twice (argument 2 and argument 3)"},
        SJoinRow{.pszName = "AMissingFile",
                 .args = {"f.hvp", "--addresses", "{dir}/missing.txt"},
                 .strError = "cannot open the address file '{dir}/missing.txt'"},
        SJoinRow{.pszName = "AnEmptyFile",
                 .args = {"f.hvp", "--addresses", "{empty}"},
                 .strError = "no ADDRESS in the address files"},
        SJoinRow{
            .pszName = "TheSameFileTwice",
            .args = {"f.hvp", "--addresses", "{rack}", "--addresses", "{other}", "--addresses", "{rack}"},
            .strError =
                "the address file '{rack}' is given twice (--addresses {rack} twice); each list may be "
                "read once"},
        SJoinRow{
            .pszName = "TheSameFileByAnotherPath",
            .args = {"f.hvp", "--addresses", "{rack}", "--addresses", "{dir}/./rack.txt"},
            .strError = "the address file '{dir}/./rack.txt' is given twice (the same file as '{rack}')"},
        SJoinRow{.pszName = "StandardInputTwice",
                 .args = {"f.hvp", "--addresses", "-", "--addresses", "-"},
                 .strError =
                     "the address file '-' is given twice (--addresses - twice); each list may be read once"},
        SJoinRow{.pszName = "NoFileAfterTheOption",
                 .args = {"f.hvp", "--addresses"},
                 .strError = "option '--addresses' needs a value"},
        SJoinRow{.pszName = "ParallelZero",
                 .args = {"--parallel", "0", "f.hvp", "10.0.0.1"},
                 .strError =
                     "invalid value '0' for --parallel (expected a number of transfers from 1 to 1000000)"},
        SJoinRow{.pszName = "ParallelNotANumber",
                 .args = {"--parallel", "2x", "f.hvp", "10.0.0.1"},
                 .strError = "invalid value '2x' for --parallel"}),
    RowName<SJoinRow>);

TEST(FleetInput, ParallelIsReadAndAllRunAtOnceByDefault)
{
    const SSendCommand parallel = ParseSendCommand({"--parallel=16", "f.hvp", "10.0.0.1"});
    ASSERT_EQ(parallel.action, ESendAction::Run);
    EXPECT_EQ(parallel.options.nParallel, 16u);
    EXPECT_EQ(ParseSendCommand({"f.hvp", "10.0.0.1"}).options.nParallel, 0u) << "all at once by default";
}

struct SQueueRow
{
    const char* pszName;
    std::size_t nCount;
    std::size_t nParallel;
    std::size_t nFirstWave;
};

void PrintTo(const SQueueRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CFleetQueueTest : public ::testing::TestWithParam<SQueueRow>
{
};

TEST_P(CFleetQueueTest, AtMostNRunAndTheRestStartInOrder)
{
    const SQueueRow& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(
    FleetQueue, CFleetQueueTest,
    ::testing::Values(SQueueRow{.pszName = "AllAtOnce", .nCount = 5, .nParallel = 0, .nFirstWave = 5},
                      SQueueRow{.pszName = "TwoAtOnce", .nCount = 5, .nParallel = 2, .nFirstWave = 2},
                      SQueueRow{.pszName = "AsManyAsThereAre", .nCount = 5, .nParallel = 5, .nFirstWave = 5},
                      SQueueRow{.pszName = "MoreThanThereAre", .nCount = 5, .nParallel = 9, .nFirstWave = 5},
                      SQueueRow{.pszName = "OneOfOne", .nCount = 1, .nParallel = 1, .nFirstWave = 1},
                      SQueueRow{.pszName = "OneAtATime", .nCount = 3, .nParallel = 1, .nFirstWave = 1}),
    RowName<SQueueRow>);

TEST(FleetQueue, NothingStartsAfterAnInterrupt)
{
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

struct STotalsRow
{
    const char* pszName;
    SFleetTotals totals;
    std::string strLine;
};

void PrintTo(const STotalsRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CTotalsLineTest : public ::testing::TestWithParam<STotalsRow>
{
};

TEST_P(CTotalsLineTest, TotalsLineSaysWhereTheFleetStands)
{
    EXPECT_EQ(FleetTotalsLine(GetParam().totals), GetParam().strLine);
}

INSTANTIATE_TEST_SUITE_P(
    FleetBoard, CTotalsLineTest,
    ::testing::Values(
        STotalsRow{.pszName = "NothingSentYet",
                   .totals = {.nWaiting = 1000, .nTotalBytes = 1000u << 20},
                   .strLine = "rescued 0  failed 0  running 0  waiting 1000  0 B of 1000.0 MiB"},
        STotalsRow{.pszName = "TooSoonForARate",
                   .totals = {.nRescued = 10,
                              .nFailed = 2,
                              .nRunning = 100,
                              .nWaiting = 888,
                              .nBytes = 512u << 20,
                              .nTotalBytes = 1024u << 20,
                              .dSeconds = 0.1},
                   .strLine = "rescued 10  failed 2  running 100  waiting 888  512.0 MiB of 1.0 GiB"},
        STotalsRow{
            .pszName = "WithRateAndTimeLeft",
            .totals = {.nRescued = 10,
                       .nFailed = 2,
                       .nRunning = 100,
                       .nWaiting = 888,
                       .nBytes = 512u << 20,
                       .nTotalBytes = 1024u << 20,
                       .dSeconds = 2.0},
            .strLine = "rescued 10  failed 2  running 100  waiting 888  512.0 MiB of 1.0 GiB  256.0 MiB/s  "
                       "0:02 left"},
        STotalsRow{
            .pszName = "AllRescued",
            .totals = {.nRescued = 3, .nBytes = 3000, .nTotalBytes = 3000, .dSeconds = 1.0},
            .strLine = "rescued 3  failed 0  running 0  waiting 0  2.9 KiB of 2.9 KiB  2.9 KiB/s  0:00 left"},
        // Failed addresses keep their planned bytes in the total; only what
        // the others still have to send counts toward the time left.
        STotalsRow{
            .pszName = "FailedKeepTheirBytes",
            .totals = {.nRescued = 1,
                       .nFailed = 1,
                       .nRunning = 1,
                       .nBytes = 256u << 20,
                       .nTotalBytes = 768u << 20,
                       .dSeconds = 2.0,
                       .leftBytes = 128u << 20},
            .strLine = "rescued 1  failed 1  running 1  waiting 0  256.0 MiB of 768.0 MiB  128.0 MiB/s  0:01 "
                       "left"},
        STotalsRow{.pszName = "Interrupted",
                   .totals = {.nRunning = 3,
                              .nWaiting = 7,
                              .nBytes = 10u << 20,
                              .nTotalBytes = 3500u << 20,
                              .dSeconds = 2.0,
                              .pszStopped = "interrupted"},
                   .strLine = "rescued 0  failed 0  running 3  waiting 7  10.0 MiB of 3.4 GiB  interrupted"}),
    RowName<STotalsRow>);

struct SNarrowTotalsRow
{
    const char* pszName;
    std::size_t nColumns;
    std::string strLine;
};

void PrintTo(const SNarrowTotalsRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CNarrowTotalsTest : public ::testing::TestWithParam<SNarrowTotalsRow>
{
};

TEST_P(CNarrowTotalsTest, ANarrowTotalsLineShortensItsCountsAndBytesButKeepsRateAndTimeLeft)
{
    const SFleetTotals totals{212, 3, 50, 735, 1700u << 20, 7800ull << 20, 18.0, {}, nullptr};
    EXPECT_EQ(FleetTotalsLine(totals, GetParam().nColumns), GetParam().strLine);
}

INSTANTIATE_TEST_SUITE_P(
    FleetBoard, CNarrowTotalsTest,
    ::testing::Values(
        SNarrowTotalsRow{
            .pszName = "WidthUnknown",
            .nColumns = 0,
            .strLine =
                "rescued 212  failed 3  running 50  waiting 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{
            .pszName = "Columns90",
            .nColumns = 90,
            .strLine =
                "rescued 212  failed 3  running 50  waiting 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{
            .pszName = "Columns80",
            .nColumns = 80,
            .strLine = "ok 212 fail 3 run 50 wait 735  1.7 GiB of 7.6 GiB  94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{.pszName = "Columns59",
                         .nColumns = 59,
                         .strLine = "ok 212 fail 3  1.7 GiB/7.6 GiB  94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{
            .pszName = "Columns40", .nColumns = 40, .strLine = "ok 212 fail 3  94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{.pszName = "Columns25", .nColumns = 25, .strLine = "94.4 MiB/s  1:04 left"},
        SNarrowTotalsRow{.pszName = "Columns10", .nColumns = 10, .strLine = "94.4 MiB/s"}),
    RowName<SNarrowTotalsRow>);

struct SFitBoardRow
{
    const char* pszName;
    std::size_t nRunning;
    std::size_t nRows;
    std::vector<std::string> expected;
};

void PrintTo(const SFitBoardRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CFitBoardTest : public ::testing::TestWithParam<SFitBoardRow>
{
};

TEST_P(CFitBoardTest, NeverMoreLinesThanTheTerminalHas)
{
    const SFitBoardRow& c = GetParam();
    std::vector<std::string> running;
    for (std::size_t i = 0; i < c.nRunning; ++i)
        running.push_back("10.0.0." + std::to_string(i));
    const std::vector<std::string> lines = FitFleetBoard("T", running, c.nRows);
    EXPECT_EQ(lines, c.expected);
    if (c.nRows > 0) {
        EXPECT_LE(lines.size(), c.nRows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FleetBoard, CFitBoardTest,
    ::testing::Values(
        SFitBoardRow{.pszName = "NoneRunning", .nRunning = 0, .nRows = 24, .expected = {"T"}},
        SFitBoardRow{.pszName = "HeightUnknown",
                     .nRunning = 3,
                     .nRows = 0,
                     .expected = {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2"}},
        SFitBoardRow{.pszName = "AllFit",
                     .nRunning = 3,
                     .nRows = 4,
                     .expected = {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2"}},
        SFitBoardRow{.pszName = "OneTooMany",
                     .nRunning = 4,
                     .nRows = 4,
                     .expected = {"T", "10.0.0.0", "10.0.0.1", "... and 2 more running"}},
        SFitBoardRow{.pszName = "ManyOnAShortTerminal",
                     .nRunning = 50,
                     .nRows = 5,
                     .expected = {"T", "10.0.0.0", "10.0.0.1", "10.0.0.2", "... and 47 more running"}},
        SFitBoardRow{.pszName = "OnlyTheCount",
                     .nRunning = 50,
                     .nRows = 2,
                     .expected = {"T", "... and 50 more running"}},
        SFitBoardRow{.pszName = "OnlyTheTotals", .nRunning = 50, .nRows = 1, .expected = {"T"}}),
    RowName<SFitBoardRow>);

struct SJsonAsciiRow
{
    const char* pszName;
    const char* pszText;
    const char* pszJson;
};

void PrintTo(const SJsonAsciiRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CJsonAsciiTest : public ::testing::TestWithParam<SJsonAsciiRow>
{
};

// Every character beyond ASCII as \uXXXX, a surrogate pair beyond U+FFFF;
// what JSON escapes already (quotes, backslashes, control characters) stays.
TEST_P(CJsonAsciiTest, LinesAreAsciiAndDecodeToTheSameText)
{
    const SJsonAsciiRow& c = GetParam();
    const QString strText = QString::fromUtf8(c.pszText);
    const QByteArray json =
        JsonAscii(QJsonDocument(QJsonObject{{"f", strText}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(json.toStdString(), c.pszJson);
    EXPECT_EQ(QJsonDocument::fromJson(json).object().value("f").toString(), strText);
}

INSTANTIATE_TEST_SUITE_P(
    JsonRecord, CJsonAsciiTest,
    ::testing::Values(
        SJsonAsciiRow{.pszName = "Plain", .pszText = "plain.hvp", .pszJson = "{\"f\":\"plain.hvp\"}"},
        SJsonAsciiRow{.pszName = "GreekWithBackslashesAndQuotes",
                      .pszText = "C:\\\u03a9\u03bc\u03ad\u03b3\u03b1\\\"a\".hvp",
                      .pszJson = "{\"f\":\"C:\\\\\\u03a9\\u03bc\\u03ad\\u03b3\\u03b1\\\\\\\"a\\\".hvp\"}"},
        SJsonAsciiRow{.pszName = "CJKWithATab",
                      .pszText = "\u8868\u793a\t\u00e9",
                      .pszJson = "{\"f\":\"\\u8868\\u793a\\t\\u00e9\"}"},
        SJsonAsciiRow{.pszName = "BeyondTheBasicPlane",
                      .pszText = "\U0001F600\uFF3C",
                      .pszJson = "{\"f\":\"\\ud83d\\ude00\\uff3c\"}"}),
    RowName<SJsonAsciiRow>);

struct SUsageBoxRow
{
    const char* pszName;
    SConsoleFacts facts;
    bool bBox;
    bool bThisProcess = false; // the facts are this process's own, on Linux
};

void PrintTo(const SUsageBoxRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CUsageBoxTest : public ::testing::TestWithParam<SUsageBoxRow>
{
};

// Only a console that is the program's alone, shown to a person and holding
// standard error closes with the error on it: only then a box (Windows gives
// such a console to a program started from a shortcut or Explorer).
TEST_P(CUsageBoxTest, ABoxOnlyWhereTheConsoleGoesWithTheProgram)
{
    const SUsageBoxRow& c = GetParam();
#ifdef _WIN32
    if (c.bThisProcess)
        GTEST_SKIP() << "Linux's own facts, read on Linux only";
#endif
    CScriptedMessageBoxes boxes;
    SayUsageError("unknown option '--colour'", c.bThisProcess ? KitConsoleFacts() : c.facts, &boxes);
    if (!c.bBox) {
        EXPECT_TRUE(boxes.Shown().empty());
        return;
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].strText, "unknown option '--colour'\n\nTry 'rescue-send --help'.");
    EXPECT_EQ(boxes.Shown()[0].strCaption, "rescue-send");
    EXPECT_EQ(boxes.Shown()[0].nType, MB_OK | MB_ICONHAND);
}

INSTANTIATE_TEST_SUITE_P(
    UsageError, CUsageBoxTest,
    ::testing::Values(SUsageBoxRow{.pszName = "AConsoleOfItsOwn",
                                   .facts = {.nAttached = 1, .bErrorOnConsole = true, .bInteractive = true},
                                   .bBox = true},
                      SUsageBoxRow{.pszName = "AShellsConsole",
                                   .facts = {.nAttached = 2, .bErrorOnConsole = true, .bInteractive = true},
                                   .bBox = false},
                      SUsageBoxRow{.pszName = "NoConsole",
                                   .facts = {.nAttached = 0, .bErrorOnConsole = false, .bInteractive = true},
                                   .bBox = false},
                      SUsageBoxRow{.pszName = "StandardErrorRedirected",
                                   .facts = {.nAttached = 1, .bErrorOnConsole = false, .bInteractive = true},
                                   .bBox = false},
                      SUsageBoxRow{.pszName = "ASessionNobodySees",
                                   .facts = {.nAttached = 1, .bErrorOnConsole = true, .bInteractive = false},
                                   .bBox = false},
                      SUsageBoxRow{.pszName = "Linux", .facts = {}, .bBox = false, .bThisProcess = true}),
    RowName<SUsageBoxRow>);
} // namespace
