#pragma once
// The numbers of a transfer and their text, in one place: sizes, durations,
// rates and percentages, and the rules they are worked out by. Two styles of
// text, each kept where it is read:
//  - the sentence style of the dialog's status line, its details and its
//    history: "900 bytes", "1.4 GiB" with the language's decimal sign,
//    "850 kB/s" in the decimal units link speeds are given in;
//  - the column style of rescue-send's board and progress lines: "900 B",
//    "1.4 MiB" and "1.4 MiB/s", one decimal always, so columns keep their width.
// Durations read "0:07", "12:45", "1:02:03" in both.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

enum class EUnitStyle
{
    Sentence,
    Column,
};

// The rate rule: nBytes over dSeconds; 0 while unknown (nothing moved, or no
// time has passed).
double RateOf(std::uint64_t nBytes, double dSeconds);
// The time-left rule: nLeft bytes at dRate; nullopt while the rate is unknown.
// Not rounded: each style rounds for itself.
std::optional<double> SecondsLeft(std::uint64_t nLeft, double dRate);
// Whole percent, rounded down, so that only the very end reads 100; 0 of 0 is 0.
unsigned PercentOf(std::uint64_t nPart, std::uint64_t nWhole);

// "0:07", "12:45", "1:02:03"; a negative duration as 0:00.
std::string FormatDuration(std::chrono::seconds duration);
// Sentence: "900 bytes", "12 KiB", "262 MiB", "1.4 GiB" (whole units up to
// three digits, one decimal for the largest units below 10).
// Column: "900 B", "12.0 KiB", "1.4 GiB".
std::string FormatSize(std::uint64_t nBytes, EUnitStyle eStyle = EUnitStyle::Sentence);
// Sentence: "118 of 262 MiB", both in the unit of the whole.
// Column: "118.0 MiB of 262.0 MiB", each in its own unit.
std::string FormatSizeOf(std::uint64_t nPart, std::uint64_t nWhole, EUnitStyle eStyle = EUnitStyle::Sentence);
// Sentence: decimal units, "850 kB/s", "96 MB/s", "1.1 GB/s".
// Column: the size's units, "850.0 KiB/s".
std::string FormatRate(double dBytesPerSecond, EUnitStyle eStyle = EUnitStyle::Sentence);
// A time that is mostly short, in the column style: "0.4 s", "12.3 s", and
// "1:04:05" from a minute on.
std::string FormatSeconds(std::chrono::milliseconds duration);
