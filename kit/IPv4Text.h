#pragma once
// IPv4 addresses as a technician writes them, and as every program writes them
// back: one address ("10.0.0.7"), a range of the last number ("10.0.0.20-60")
// and a network by its prefix ("192.168.1.0/24"). One spelling wherever an
// address is typed, pasted, listed, connected to or listened on: four decimal
// numbers from 0 to 255 joined by dots, ASCII digits only and no leading
// zeros (one parser reads "010" as 8, another as 10; it is refused rather
// than guessed at), with spaces, tabs and line ends around the whole text
// trimmed. What a range or a network stands for, and whether 0.0.0.0 is an
// address there, is each caller's to say. Pure: no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why a text was refused: the first fault, reading from the left once the
// text has the shape it needs.
enum class EIPv4Fault
{
    None,
    NotDotted,           // not four numbers joined by dots: a letter, a part missing, a port
    LeadingZero,         // a part such as "010" or "00"
    AboveMaximum,        // a part above 255
    BadRangeEnd,         // after the '-', not a number of one to three digits without a leading zero
    RangeEndPast255,     // "10.0.0.20-300"
    RangeEndBeforeStart, // "10.0.0.20-10"
    BadPrefixLength,     // after the '/', not a number from 0 to 32 without a leading zero
};

enum class EIPv4Form
{
    Address,         // "10.0.0.7"
    LastNumberRange, // "10.0.0.20-60", both ends included
    Prefix,          // "192.168.1.77/24"
};

struct SIPv4Spelling
{
    // Known even when the text is refused, so that a caller can say what the
    // text looked like: a '/' makes a network, otherwise a '-' a range.
    EIPv4Form form = EIPv4Form::Address;
    EIPv4Fault fault = EIPv4Fault::None;
    // First number in the most significant byte: the address, a range's first
    // address, or a network's address as written, host bits and all.
    std::uint32_t nAddress = 0;
    // A range's last number (from the first address's last number to 255), or
    // a prefix's length (0 to 32).
    unsigned nNumber = 0;

    // A range's last address.
    std::uint32_t RangeLast() const { return (nAddress & ~std::uint32_t{0xFF}) | nNumber; }
};

// The text without the spaces, tabs and line ends around it, which every
// reading below drops.
std::string_view KitIPv4Trimmed(std::string_view strText);

// One address and nothing else; the fault says why not.
EIPv4Fault KitReadIPv4(std::string_view strText, std::uint32_t& nAddress);
std::optional<std::uint32_t> KitParseIPv4(std::string_view strText);

// An address with a port after a colon ("10.0.0.7:7777"), which a copy from
// a browser or a log brings: the address read as above, the port a decimal
// number from 0 to 65535. Nothing when the text is not of that shape; what
// such a text means is each caller's to say.
struct SIPv4WithPort
{
    std::uint32_t nAddress = 0;
    unsigned nPort = 0;
};
std::optional<SIPv4WithPort> KitReadIPv4WithPort(std::string_view strText);

// An address, a range of the last number or a network.
SIPv4Spelling KitReadIPv4Spelling(std::string_view strText);

// The one way each is written: "10.0.0.7", "10.0.0.20-60", "192.168.1.0/24".
std::string KitIPv4Text(std::uint32_t nAddress);
std::string KitIPv4RangeText(std::uint32_t nFirst, unsigned nLastNumber);
std::string KitIPv4PrefixText(std::uint32_t nAddress, unsigned nLength);
