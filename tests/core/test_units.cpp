// The numbers of a transfer and their text, both styles side by side: the
// status line's sentences and rescue-send's columns read the same values.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "transfer/TransferProgress.h"
#include "transfer/Units.h"

namespace {
using namespace std::chrono_literals;

// Checks how a transfer's sizes, rates, durations and percentages are worked out and worded. Each
// row pairs a formatting call with the exact text it must give, and one parameterised test body
// runs every row as a test of its own. The call is held as a closure so that functions with
// different arguments fit one table. The two plain tests after it cover the arithmetic: percent,
// rate and time left, first through the free functions and then through STransferProgress with
// hand-set time points, so nothing waits on a real clock.
struct SUnitText
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, or GoogleTest rejects the suite.
    const char* pszName;
    // Runs inside the test body, not while the table is built, so a failing call is reported
    // against its own row.
    std::function<std::string()> format;
    const char* pszText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row type's
// namespace. Without it a failure would print the row as raw bytes.
void PrintTo(const SUnitText& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CUnitText : public ::testing::TestWithParam<SUnitText>
{
};

TEST_P(CUnitText, ReadsAsATechnicianExpects)
{
    // The left side is a std::string, so this compares characters, not pointers.
    EXPECT_EQ(GetParam().format(), GetParam().pszText);
}

constexpr auto COLUMN = EUnitStyle::Column;

// Rows sit at the edges of the rules. 5000 bytes are 4.88 KiB and read as 5, while 1023 bytes stay
// bytes in a column. A sentence gives part and whole one unit, a column gives each its own.
// Sentence rates count in thousands, column rates in 1024s. 59,949 ms is just below the 59.95 s
// that would round to 60.0. 3,845.9 s drops its fraction: 3600 + 4 * 60 + 5 is 1:04:05. The ull
// suffixes matter, as 14 << 30 overflows an int.
INSTANTIATE_TEST_SUITE_P(
    Units, CUnitText,
    ::testing::Values(
        SUnitText{.pszName = "DurationZero", .format = [] { return FormatDuration(0s); }, .pszText = "0:00"},
        SUnitText{
            .pszName = "DurationSeconds", .format = [] { return FormatDuration(7s); }, .pszText = "0:07"},
        SUnitText{.pszName = "DurationUnderAMinute",
                  .format = [] { return FormatDuration(45s); },
                  .pszText = "0:45"},
        SUnitText{
            .pszName = "DurationMinutes", .format = [] { return FormatDuration(765s); }, .pszText = "12:45"},
        SUnitText{
            .pszName = "DurationHours", .format = [] { return FormatDuration(3723s); }, .pszText = "1:02:03"},
        SUnitText{
            .pszName = "DurationNegative", .format = [] { return FormatDuration(-3s); }, .pszText = "0:00"},
        SUnitText{.pszName = "SentenceNoBytes", .format = [] { return FormatSize(0); }, .pszText = "0 bytes"},
        SUnitText{.pszName = "SentenceOneByte", .format = [] { return FormatSize(1); }, .pszText = "1 byte"},
        SUnitText{
            .pszName = "SentenceBytes", .format = [] { return FormatSize(900); }, .pszText = "900 bytes"},
        SUnitText{
            .pszName = "SentenceKiB", .format = [] { return FormatSize(12 * 1024); }, .pszText = "12 KiB"},
        SUnitText{.pszName = "SentenceMiB",
                  .format = [] { return FormatSize(262ull << 20); },
                  .pszText = "262 MiB"},
        SUnitText{.pszName = "SentenceGiBWithADecimal",
                  .format = [] { return FormatSize((14ull << 30) / 10); },
                  .pszText = "1.4 GiB"},
        SUnitText{
            .pszName = "SentenceGiB", .format = [] { return FormatSize(20ull << 30); }, .pszText = "20 GiB"},
        SUnitText{.pszName = "SentencePartOfWhole",
                  .format = [] { return FormatSizeOf(118ull << 20, 262ull << 20); },
                  .pszText = "118 of 262 MiB"},
        SUnitText{.pszName = "SentenceNothingOfWhole",
                  .format = [] { return FormatSizeOf(0, 5000); },
                  .pszText = "0 of 5 KiB"},
        SUnitText{
            .pszName = "SentenceRateMB", .format = [] { return FormatRate(96e6); }, .pszText = "96 MB/s"},
        SUnitText{
            .pszName = "SentenceRatekB", .format = [] { return FormatRate(850e3); }, .pszText = "850 kB/s"},
        SUnitText{
            .pszName = "SentenceRateBytes", .format = [] { return FormatRate(12); }, .pszText = "12 B/s"},
        SUnitText{
            .pszName = "SentenceRateGB", .format = [] { return FormatRate(1.1e9); }, .pszText = "1.1 GB/s"},
        SUnitText{
            .pszName = "ColumnNoBytes", .format = [] { return FormatSize(0, COLUMN); }, .pszText = "0 B"},
        SUnitText{
            .pszName = "ColumnBytes", .format = [] { return FormatSize(900, COLUMN); }, .pszText = "900 B"},
        SUnitText{.pszName = "ColumnLastByte",
                  .format = [] { return FormatSize(1023, COLUMN); },
                  .pszText = "1023 B"},
        SUnitText{.pszName = "ColumnKiB",
                  .format = [] { return FormatSize(12 * 1024, COLUMN); },
                  .pszText = "12.0 KiB"},
        SUnitText{.pszName = "ColumnGiB",
                  .format = [] { return FormatSize((14ull << 30) / 10, COLUMN); },
                  .pszText = "1.4 GiB"},
        SUnitText{.pszName = "ColumnPastTheLargestUnit",
                  .format = [] { return FormatSize(2048ull << 40, COLUMN); },
                  .pszText = "2048.0 TiB"},
        SUnitText{.pszName = "ColumnPartOfWhole",
                  .format = [] { return FormatSizeOf(512, 1536, COLUMN); },
                  .pszText = "512 B of 1.5 KiB"},
        SUnitText{.pszName = "ColumnRate",
                  .format = [] { return FormatRate(1.5 * 1024 * 1024, COLUMN); },
                  .pszText = "1.5 MiB/s"},
        SUnitText{.pszName = "SecondsShort",
                  .format = [] { return FormatSeconds(std::chrono::milliseconds(400)); },
                  .pszText = "0.4 s"},
        SUnitText{.pszName = "SecondsUnderAMinute",
                  .format = [] { return FormatSeconds(std::chrono::milliseconds(59'949)); },
                  .pszText = "59.9 s"},
        SUnitText{.pszName = "SecondsLong",
                  .format = [] { return FormatSeconds(std::chrono::milliseconds(3'845'900)); },
                  .pszText = "1:04:05"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(Units, PercentIsWholeAndOnlyTheEndReadsAHundred)
{
    EXPECT_EQ(PercentOf(29, 100), 29u) << "not 28 through a double's 0.29 * 100";
    // 99.9999 percent rounds down; rounding to nearest would show 100 with a byte still to go.
    EXPECT_EQ(PercentOf(999'999, 1'000'000), 99u);
    EXPECT_EQ(PercentOf(1'000'000, 1'000'000), 100u);
    EXPECT_EQ(PercentOf(2'000, 1'000), 100u) << "never past the end";
    // A whole of zero must not be divided by.
    EXPECT_EQ(PercentOf(0, 0), 0u);

    STransferProgress empty; // an empty file: done once its one message has gone
    EXPECT_EQ(empty.Percent(), 0u);
    // Only this flag changes between the two checks: with no bytes to count, it alone tells
    // finished from not started.
    empty.bEndSent = true;
    EXPECT_EQ(empty.Percent(), 100u);
}

TEST(Units, RateAndTimeLeftAreOneRuleWithEachOwnersClock)
{
    EXPECT_EQ(RateOf(0, 2.0), 0.0) << "nothing moved";
    EXPECT_EQ(RateOf(1000, 0.0), 0.0) << "no time has passed";
    EXPECT_DOUBLE_EQ(RateOf(1000, 2.0), 500.0);
    // Bytes remain but nothing moves, so there is no estimate; a zero here would read as done.
    EXPECT_EQ(SecondsLeft(1000, 0.0), std::nullopt);
    EXPECT_EQ(SecondsLeft(0, 0.0), std::optional<double>(0.0)) << "nothing left is done, rate or not";
    // The -1 makes a missing estimate fail the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(SecondsLeft(1250, 500.0).value_or(-1), 2.5);

    // The live rate runs to the snapshot, the average to the last movement.
    const auto t0 = std::chrono::steady_clock::now();
    STransferProgress p;
    p.nFileSize = 4000;
    p.nPayloadSent = 1000;
    p.tStarted = t0;
    // The three idle seconds between the last movement and the snapshot are what set the two rates
    // apart.
    p.tLastMoved = t0 + 1s;
    p.tTaken = t0 + 4s;
    // 1000 bytes over the 4 s up to tTaken.
    EXPECT_DOUBLE_EQ(p.BytesPerSecond(), 250.0);
    // The same 1000 bytes over the 1 s up to tLastMoved, so a stall at the end does not lower the
    // average.
    EXPECT_DOUBLE_EQ(p.AverageRate(), 1000.0);
    // 3000 bytes left at the live 250 B/s; the average rate would promise 3 s.
    EXPECT_EQ(p.TimeLeft(), 12s);
    p.nFileSize = 3625; // 2625 left at 250 B/s: 10.5 s reads as 11, never early
    EXPECT_EQ(p.TimeLeft(), 11s);
    EXPECT_EQ(STransferProgress{}.AverageRate(), 0.0) << "before any grant";
}
} // namespace
