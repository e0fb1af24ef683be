#pragma once
// The MCUs of one run: addresses from the command line and from address files,
// ranges expanded, each remembered with where it came from so that a mistake
// can be pointed at.

#include <istream>
#include <string>
#include <vector>

struct SAddressEntry
{
    std::string strAddress; // dotted IPv4
    std::string strFrom;    // "argument 3", "hosts.txt line 7", "standard input line 2 (range ...)"
};

// One address ("10.0.0.7") or a range of the last part ("10.0.0.1-50", both
// ends included), spelt as kit/IPv4Text.h reads it, appended to out with
// strFrom. "" when it was good, otherwise
// one line saying what was expected and what came; out is then unchanged.
std::string ExpandAddressItem(const std::string& strItem, const std::string& strFrom,
                              std::vector<SAddressEntry>& out);

// An address file: one address or range per line; blank lines and everything
// from a '#' to the end of a line are ignored. strSource names it in messages
// ("hosts.txt", "standard input"). "" when every line was good; otherwise the
// first bad line's error after its place ("hosts.txt line 7: ..."), and out is
// unchanged.
std::string ReadAddressLines(std::istream& in, const std::string& strSource, std::vector<SAddressEntry>& out);

// Reads the address file at strPath, or standard input for "-".
std::string ReadAddressFile(const std::string& strPath, std::vector<SAddressEntry>& out);

// Two sessions to one MCU would corrupt its rescue: the first address that
// comes twice, named with both places, or "" when all differ.
std::string FindDuplicateAddress(const std::vector<SAddressEntry>& entries);

// A list given twice would name each of its MCUs twice: the second mention of
// a file (by its path, or another path to the same file, or "-" twice),
// named as such, or "" when all differ.
std::string FindDuplicateAddressFile(const std::vector<std::string>& paths);
