/*
 * Turns IPv4 text into numbers and back: a plain address, one with a port, a prefix, or a range
 * given by its last number. The public readers trim the outer whitespace, then leave the address
 * itself to ReadAddress, so dotted form, leading zeros and the 255 limit are judged alike in each
 * form. An address is held as a 32-bit number with the first part in the top byte, and the text
 * functions shift it apart in the same order. Nothing is kept between calls.
 */
#include "kit/IPv4Text.h"

#include <algorithm>

namespace {
bool IsDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits as a number, or nothing when there is a leading zero; a value past
// what any part takes saturates rather than wraps.
std::optional<unsigned> NumberWithoutLeadingZero(std::string_view s)
{
    if (s.size() > 1 && s[0] == '0')
        return std::nullopt;
    unsigned n = 0;
    // The cap keeps n * 10 + 9 at 10009 or less, so digits of whatever length cannot overflow, and
    // 1000 still fails the callers' limits of 255 and 32.
    for (const char c : s)
        n = std::min(n * 10 + static_cast<unsigned>(c - '0'), 1000u);
    return n;
}

// The shape first (four groups of digits), then the numbers, so that
// "010.0.0.1" is said to be a leading zero and "mcu.local" not dotted.
EIPv4Fault ReadAddress(std::string_view strText, std::uint32_t& nAddress)
{
    std::string_view parts[4];
    std::size_t nPos = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth part takes all that is left, so in "1.2.3.4.5" it is "4.5", which fails the
        // digit check.
        const std::size_t nEnd = i < 3 ? strText.find('.', nPos) : strText.size();
        if (nEnd == std::string_view::npos)
            return EIPv4Fault::NotDotted;
        parts[i] = strText.substr(nPos, nEnd - nPos);
        if (!IsDigits(parts[i]))
            return EIPv4Fault::NotDotted;
        nPos = nEnd + 1;
    }
    std::uint32_t nRead = 0;
    for (const std::string_view part : parts) {
        const auto nPart = NumberWithoutLeadingZero(part);
        if (!nPart)
            return EIPv4Fault::LeadingZero;
        if (*nPart > 255)
            return EIPv4Fault::AboveMaximum;
        nRead = nRead << 8 | *nPart;
    }
    // Written only on success; on a fault the caller's value stays as it was.
    nAddress = nRead;
    return EIPv4Fault::None;
}

// A range's end or a prefix's length: one to three digits, no leading zero.
std::optional<unsigned> SmallNumber(std::string_view s)
{
    if (!IsDigits(s) || s.size() > 3)
        return std::nullopt;
    return NumberWithoutLeadingZero(s);
}
} // namespace

std::string_view KitIPv4Trimmed(std::string_view strText)
{
    constexpr std::string_view SPACES = " \t\r\n\v\f";
    const auto nFirst = strText.find_first_not_of(SPACES);
    if (nFirst == std::string_view::npos)
        return {};
    return strText.substr(nFirst, strText.find_last_not_of(SPACES) - nFirst + 1);
}

EIPv4Fault KitReadIPv4(std::string_view strText, std::uint32_t& nAddress)
{
    return ReadAddress(KitIPv4Trimmed(strText), nAddress);
}

std::optional<std::uint32_t> KitParseIPv4(std::string_view strText)
{
    std::uint32_t nAddress = 0;
    if (KitReadIPv4(strText, nAddress) != EIPv4Fault::None)
        return std::nullopt;
    return nAddress;
}

std::optional<SIPv4WithPort> KitReadIPv4WithPort(std::string_view strText)
{
    strText = KitIPv4Trimmed(strText);
    const std::size_t nColon = strText.rfind(':');
    if (nColon == std::string_view::npos)
        return std::nullopt;
    const std::string_view strPort = strText.substr(nColon + 1);
    constexpr std::size_t MAX_PORT_DIGITS = 5;
    // Five digits make 99999 at most, so the sum below cannot overflow. Leading zeros and port 0
    // pass here, unlike in an address part.
    if (strPort.size() > MAX_PORT_DIGITS || !IsDigits(strPort))
        return std::nullopt;
    unsigned nPort = 0;
    for (const char c : strPort)
        nPort = nPort * 10 + static_cast<unsigned>(c - '0');
    constexpr unsigned MAX_PORT = 65535;
    if (nPort > MAX_PORT)
        return std::nullopt;
    // The address is exactly what comes before the colon: no space between.
    const std::string_view strAddress = strText.substr(0, nColon);
    if (strAddress != KitIPv4Trimmed(strAddress))
        return std::nullopt;
    const std::optional<std::uint32_t> address = KitParseIPv4(strAddress);
    if (!address)
        return std::nullopt;
    return SIPv4WithPort{*address, nPort};
}

SIPv4Spelling KitReadIPv4Spelling(std::string_view strText)
{
    strText = KitIPv4Trimmed(strText);
    SIPv4Spelling spelling;
    std::size_t nMark = strText.find('/');
    if (nMark != std::string_view::npos)
        spelling.form = EIPv4Form::Prefix;
    else if (nMark = strText.find('-'); nMark != std::string_view::npos)
        spelling.form = EIPv4Form::LastNumberRange;
    std::uint32_t nAddress = 0;
    // With no mark nMark is npos, and substr takes the whole text.
    spelling.fault = ReadAddress(strText.substr(0, nMark), nAddress);
    if (spelling.fault != EIPv4Fault::None)
        return spelling;
    // Set before the suffix is looked at, so a bad prefix or range end still comes back with its
    // address.
    spelling.nAddress = nAddress;
    if (spelling.form == EIPv4Form::Address)
        return spelling;
    const auto nNumber = SmallNumber(strText.substr(nMark + 1));
    if (spelling.form == EIPv4Form::Prefix) {
        if (!nNumber || *nNumber > 32)
            spelling.fault = EIPv4Fault::BadPrefixLength;
        else
            spelling.nNumber = *nNumber;
        return spelling;
    }
    if (!nNumber)
        spelling.fault = EIPv4Fault::BadRangeEnd;
    else if (*nNumber > 255)
        spelling.fault = EIPv4Fault::RangeEndPast255;
    else if (*nNumber < (nAddress & 0xFF))
        spelling.fault = EIPv4Fault::RangeEndBeforeStart;
    else
        spelling.nNumber = *nNumber;
    return spelling;
}

std::string KitIPv4Text(std::uint32_t nAddress)
{
    return std::to_string(nAddress >> 24) + "." + std::to_string((nAddress >> 16) & 0xFF) + "." +
           std::to_string((nAddress >> 8) & 0xFF) + "." + std::to_string(nAddress & 0xFF);
}

std::string KitIPv4RangeText(std::uint32_t nFirst, unsigned nLastNumber)
{
    return KitIPv4Text(nFirst) + "-" + std::to_string(nLastNumber);
}

std::string KitIPv4PrefixText(std::uint32_t nAddress, unsigned nLength)
{
    return KitIPv4Text(nAddress) + "/" + std::to_string(nLength);
}
