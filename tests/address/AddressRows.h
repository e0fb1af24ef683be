#pragma once
// IPv4 spellings from every way an address comes in, and what each entry point
// makes of them: the kit's reading (kit/IPv4Text.h), then one column per
// entry point. The spelling rule is one (four numbers from 0 to 255, no
// leading zeros, spaces around the whole trimmed); what a range or a network
// stands for, and whether 0.0.0.0 is an address, is each entry point's own.

#include <cstdint>

#include "kit/IPv4Text.h"

// An entry point's answer: what it took, written back, or this.
inline constexpr const char* REFUSED = nullptr;

enum class EConnect
{
    Taken,        // the connect goes ahead (tried for loopback addresses only)
    Invalid,      // refused as an invalid argument
    NotAvailable, // the unspecified address: refused at once
};

struct SAddressRow
{
    const char* pszText;
    // The kit's reading: the form, the fault, and when good the text written back.
    EIPv4Form form;
    EIPv4Fault fault;
    const char* pszRead;
    // A search's range (the Find MCUs window, rescue-send --scan): "first-last".
    const char* pszSearch;
    // rescue-send's MCUs from an argument or an address file's line: "first-last"
    // for a range, the address for one.
    const char* pszSend;
    // The address control after the text is pasted into its first field, all
    // of it selected, in a control showing 1.2.3.4; when refused the fields
    // keep 1.2.3.4.
    const char* pszPaste;
    // The kit socket's Bind: the address it binds (every address for 0.0.0.0).
    const char* pszBind;
    EConnect connect;
    // rescue-peer --listen TEXT:7777 is read (the port is the option's own).
    bool bListen;
};

inline constexpr EIPv4Form ADDRESS = EIPv4Form::Address;
inline constexpr EIPv4Form RANGE = EIPv4Form::LastNumberRange;
inline constexpr EIPv4Form PREFIX = EIPv4Form::Prefix;

inline const SAddressRow g_addressRows[] = {
    // One address, as each entry point takes it.
    {"10.0.0.7", ADDRESS, EIPv4Fault::None, "10.0.0.7", "10.0.0.7-10.0.0.7", "10.0.0.7", "10.0.0.7",
     "10.0.0.7", EConnect::Taken, true},
    {"127.0.0.1", ADDRESS, EIPv4Fault::None, "127.0.0.1", "127.0.0.1-127.0.0.1", "127.0.0.1", "127.0.0.1",
     "127.0.0.1", EConnect::Taken, true},
    {"255.255.255.255", ADDRESS, EIPv4Fault::None, "255.255.255.255", "255.255.255.255-255.255.255.255",
     "255.255.255.255", "255.255.255.255", "255.255.255.255", EConnect::Taken, true},
    // Spaces, tabs and line ends around it, as a copy from a mail or a
    // quoted argument brings them.
    {" 127.0.0.1\t\r\n", ADDRESS, EIPv4Fault::None, "127.0.0.1", "127.0.0.1-127.0.0.1", "127.0.0.1",
     "127.0.0.1", "127.0.0.1", EConnect::Taken, true},
    // The unspecified address is no MCU's; a listener takes it for every address.
    {"0.0.0.0", ADDRESS, EIPv4Fault::None, "0.0.0.0", REFUSED, REFUSED, "0.0.0.0", "0.0.0.0",
     EConnect::NotAvailable, true},

    // Leading zeros: one parser reads 010 as 8, another as 10.
    {"010.0.0.1", ADDRESS, EIPv4Fault::LeadingZero, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.01", ADDRESS, EIPv4Fault::LeadingZero, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"00.0.0.0", ADDRESS, EIPv4Fault::LeadingZero, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    // Numbers too large.
    {"10.0.0.256", ADDRESS, EIPv4Fault::AboveMaximum, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"1234.0.0.1", ADDRESS, EIPv4Fault::AboveMaximum, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    // Not four numbers joined by dots: the short and numeric forms some
    // parsers take, a port, a name, digits of another script, a space inside
    // or a no-break space around.
    {"10.0.0", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED, EConnect::Invalid,
     false},
    {"127.1", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED, EConnect::Invalid,
     false},
    {"2130706433", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"0x7f.0.0.1", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"+1.0.0.1", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.7.", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10..0.7", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    // The rescue port after the address: the paste takes the address (and
    // says the port is always 7777); another port is refused.
    {"10.0.0.7:7777", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, "10.0.0.7", REFUSED,
     EConnect::Invalid, false},
    {" 10.0.0.7:80 ", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.7 :7777", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"mcu.local", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    // Pasting nothing empties the selected field, as Delete would.
    {"", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, ".2.3.4", REFUSED, EConnect::Invalid,
     false},
    {"\u0661.\u0662.\u0663.\u0664", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED,
     REFUSED, EConnect::Invalid, false},
    {"10. 0.0.7", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"\u00a010.0.0.7", ADDRESS, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},

    // A range of the last number: a search's and rescue-send's only.
    {"10.0.0.20-60", RANGE, EIPv4Fault::None, "10.0.0.20-60", "10.0.0.20-10.0.0.60", "10.0.0.20-10.0.0.60",
     REFUSED, REFUSED, EConnect::Invalid, false},
    {" 10.0.0.20-60 ", RANGE, EIPv4Fault::None, "10.0.0.20-60", "10.0.0.20-10.0.0.60", "10.0.0.20-10.0.0.60",
     REFUSED, REFUSED, EConnect::Invalid, false},
    {"10.0.0.7-7", RANGE, EIPv4Fault::None, "10.0.0.7-7", "10.0.0.7-10.0.0.7", "10.0.0.7", REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.0-255", RANGE, EIPv4Fault::None, "10.0.0.0-255", "10.0.0.0-10.0.0.255", "10.0.0.0-10.0.0.255",
     REFUSED, REFUSED, EConnect::Invalid, false},
    {"0.0.0.0-9", RANGE, EIPv4Fault::None, "0.0.0.0-9", REFUSED, REFUSED, REFUSED, REFUSED, EConnect::Invalid,
     false},
    {"10.0.0.20-300", RANGE, EIPv4Fault::RangeEndPast255, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.20-10", RANGE, EIPv4Fault::RangeEndBeforeStart, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.20-060", RANGE, EIPv4Fault::BadRangeEnd, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.20-", RANGE, EIPv4Fault::BadRangeEnd, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.20-10.0.0.30", RANGE, EIPv4Fault::BadRangeEnd, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"010.0.0.20-60", RANGE, EIPv4Fault::LeadingZero, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},

    // A network: a search's only. Host bits name the network they are in.
    {"192.168.1.77/24", PREFIX, EIPv4Fault::None, "192.168.1.77/24", "192.168.1.1-192.168.1.254", REFUSED,
     REFUSED, REFUSED, EConnect::Invalid, false},
    {"10.0.0.9/32", PREFIX, EIPv4Fault::None, "10.0.0.9/32", "10.0.0.9-10.0.0.9", REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.0/8", PREFIX, EIPv4Fault::None, "10.0.0.0/8", REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.0/33", PREFIX, EIPv4Fault::BadPrefixLength, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"10.0.0.0/024", PREFIX, EIPv4Fault::BadPrefixLength, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    {"010.0.0.0/24", PREFIX, EIPv4Fault::LeadingZero, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
    // A '/' makes a network whatever else the text holds.
    {"10.0.0.1-5/24", PREFIX, EIPv4Fault::NotDotted, nullptr, REFUSED, REFUSED, REFUSED, REFUSED,
     EConnect::Invalid, false},
};
