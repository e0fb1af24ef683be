/*
 * Turns byte counts, rates and durations into display text, and does the arithmetic for rates,
 * remaining time and percentages. The size and rate formatters branch on the style first. Column
 * goes through ColumnBytes, while Sentence picks a unit with UnitOf and prints through Number,
 * which puts in the language's decimal sign. No function keeps state between calls.
 */
#include "transfer/Units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "kit/Translation.h"

namespace {
struct SUnit
{
    const char* pszName;
    double dSize;
};

// The largest unit the value reaches; bytes below the first.
SUnit UnitOf(double dValue, double dBase, const char* const* names)
{
    SUnit unit{names[0], 1};
    double dSize = dBase;
    // The null entry ends the search, so larger values stay in the last unit. 1536 with base 1024
    // passes 1024 but not 1048576, giving KiB.
    for (int i = 1; names[i] && dValue >= dSize; ++i, dSize *= dBase)
        unit = {names[i], dSize};
    return unit;
}

const char* const BINARY_UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB", nullptr};
const char* const DECIMAL_RATES[] = {"B/s", "kB/s", "MB/s", "GB/s", nullptr};

std::string Number(double dValue, bool bOneDecimal)
{
    // Not printf, whose decimal sign is the C library's locale's.
    char buf[32];
    // Halves round up here, so 2.5 becomes 3; to_chars with no decimals would give the even 2.
    const auto [pEnd, ec] =
        std::to_chars(buf, buf + sizeof buf, bOneDecimal ? dValue : std::floor(dValue + 0.5),
                      std::chars_format::fixed, bOneDecimal ? 1 : 0);
    std::string str(buf, ec == std::errc() ? pEnd : buf);
    if (const auto nDot = str.find('.'); nDot != std::string::npos)
        str.replace(nDot, 1, KitDecimalSign());
    return str;
}

// Whole units up to three digits; one decimal for the largest units below 10.
std::string InUnit(double dValue, const SUnit& unit)
{
    const double dIn = dValue / unit.dSize;
    // 1.4 GiB keeps its decimal and 12 GiB does not; 1.4 MiB prints as 1 MiB.
    return Number(dIn, unit.dSize >= 1024.0 * 1024 * 1024 && dIn < 10);
}

// The column style's numbers: one decimal always, in the C library's
// notation, as the tools have always printed them.
std::string ColumnBytes(std::uint64_t nBytes)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (nBytes < 1024)
        return std::to_string(nBytes) + " B";
    double d = static_cast<double>(nBytes) / 1024.0;
    std::size_t nUnit = 0;
    // The bound keeps nUnit inside UNITS, so 5000 TiB stays "5000.0 TiB".
    while (d >= 1024.0 && nUnit + 1 < std::size(UNITS)) {
        d /= 1024.0;
        ++nUnit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", d, UNITS[nUnit]);
    return buf;
}
} // namespace

double RateOf(std::uint64_t nBytes, double dSeconds)
{
    return nBytes > 0 && dSeconds > 0.0 ? static_cast<double>(nBytes) / dSeconds : 0.0;
}

std::optional<double> SecondsLeft(std::uint64_t nLeft, double dRate)
{
    // Tested before the rate, so that a finished transfer gets 0 even when its rate is unknown.
    if (nLeft == 0)
        return 0.0;
    if (dRate <= 0.0)
        return std::nullopt;
    return static_cast<double>(nLeft) / dRate;
}

unsigned PercentOf(std::uint64_t nPart, std::uint64_t nWhole)
{
    // In integers: a double's 29 / 100 * 100 is 28.999...
    return nWhole ? static_cast<unsigned>(std::min(nPart, nWhole) * 100 / nWhole) : 0;
}

std::string FormatDuration(std::chrono::seconds duration)
{
    const long long n = std::max<long long>(0, duration.count());
    char buf[32];
    // 3723 seconds give 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, hence 1:02:03.
    if (n >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", n / 60, n % 60);
    return buf;
}

std::string FormatSize(std::uint64_t nBytes, EUnitStyle eStyle)
{
    if (eStyle == EUnitStyle::Column)
        return ColumnBytes(nBytes);
    const auto dBytes = static_cast<double>(nBytes);
    const SUnit unit = UnitOf(dBytes, 1024, BINARY_UNITS);
    // An exact comparison works because UnitOf leaves the literal 1 in place below 1024.
    if (unit.dSize == 1)
        return std::to_string(nBytes) + " " +
               (nBytes == 1 ? KitTranslate("StatusText", "byte") : KitTranslate("StatusText", "bytes"));
    return InUnit(dBytes, unit) + " " + unit.pszName;
}

std::string FormatSizeOf(std::uint64_t nPart, std::uint64_t nWhole, EUnitStyle eStyle)
{
    if (eStyle == EUnitStyle::Column)
        return KitSay(KitTranslate("RescueSend", "%1 of %2"), {ColumnBytes(nPart), ColumnBytes(nWhole)});
    // The whole alone picks the unit, but InUnit decides the decimal for each number: 5 GiB of 15
    // GiB reads "5.0 of 15 GiB".
    const SUnit unit = UnitOf(static_cast<double>(nWhole), 1024, BINARY_UNITS);
    const std::string strUnit =
        unit.dSize == 1 ? KitTranslate("StatusText", "bytes") : std::string(unit.pszName);
    return KitSay(
        KitTranslate("StatusText", "%1 of %2 %3"),
        {InUnit(static_cast<double>(nPart), unit), InUnit(static_cast<double>(nWhole), unit), strUnit});
}

std::string FormatRate(double dBytesPerSecond, EUnitStyle eStyle)
{
    if (eStyle == EUnitStyle::Column)
        return ColumnBytes(static_cast<std::uint64_t>(dBytesPerSecond)) + "/s";
    const SUnit unit = UnitOf(dBytesPerSecond, 1000, DECIMAL_RATES);
    const double dIn = dBytesPerSecond / unit.dSize;
    // InUnit would not do here: its threshold of 1024 cubed lies above 1e9, so GB/s would lose the
    // decimal.
    return Number(dIn, unit.dSize >= 1e9 && dIn < 10) + " " + unit.pszName;
}

std::string FormatSeconds(std::chrono::milliseconds duration)
{
    if (duration < std::chrono::minutes(1)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(duration.count()) / 1000.0);
        return buf;
    }
    // The cast drops the fraction: 61900 ms reads 1:01.
    return FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(duration));
}
