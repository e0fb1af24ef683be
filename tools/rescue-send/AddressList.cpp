#include "AddressList.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_map>

#include <QtGlobal>

#include "kit/Translation.h"
#include "probe/ProbeRange.h"

namespace {
// Whole decimal digits only: no sign, no spaces, no exponent.
bool IsDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string Trim(const std::string& s)
{
    const auto nFirst = s.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return {};
    return s.substr(nFirst, s.find_last_not_of(" \t\r") - nFirst + 1);
}

const char* const UNSPECIFIED = "0.0.0.0";
const char* const BYTE_ORDER_MARK = "\xEF\xBB\xBF";
std::string Expected()
{
    return KitTranslate("RescueSend", "expected four numbers from 0 to 255, like 192.168.1.20, or a range of "
                                      "the last number, like 192.168.1.20-40");
}

std::string Say(const char* pszSource, std::initializer_list<std::string> parts)
{
    return KitSay(KitTranslate("RescueSend", pszSource), parts);
}
} // namespace

bool IsDottedIPv4(const std::string& strText)
{
    // The same rule as a search's ranges: one spelling for every address.
    return ParseDottedIPv4(strText).has_value();
}

std::string ExpandAddressItem(const std::string& strItem, const std::string& strFrom,
                              std::vector<SAddressEntry>& out)
{
    const auto nDash = strItem.find('-');
    if (nDash == std::string::npos) {
        if (!IsDottedIPv4(strItem))
            return Say(QT_TRANSLATE_NOOP("RescueSend", "'%1' is not a dotted IPv4 address (%2)"),
                       {strItem, Expected()});
        // Leading zeros are refused above, so this is the one spelling of the
        // unspecified address, which reaches no MCU.
        if (strItem == UNSPECIFIED)
            return KitTranslate(
                "RescueSend",
                "'0.0.0.0' is not an MCU's address (expected the MCU's own address, like 192.168.1.20)");
        out.push_back({strItem, strFrom});
        return {};
    }
    const std::string strFirst = strItem.substr(0, nDash);
    const std::string strLast = strItem.substr(nDash + 1);
    if (!IsDottedIPv4(strFirst) || !IsDigits(strLast) || strLast.size() > 3 ||
        (strLast.size() > 1 && strLast[0] == '0'))
        return Say(QT_TRANSLATE_NOOP("RescueSend", "'%1' is not a dotted IPv4 address or range (%2)"),
                   {strItem, Expected()});
    const auto nLastDot = strFirst.rfind('.');
    const int nFrom = std::stoi(strFirst.substr(nLastDot + 1));
    const int nTo = std::stoi(strLast);
    if (nTo > 255)
        return Say(QT_TRANSLATE_NOOP("RescueSend",
                                     "range '%1' ends past 255 (expected the range's end from %2 to 255)"),
                   {strItem, std::to_string(nFrom)});
    if (nTo < nFrom)
        return Say(
            QT_TRANSLATE_NOOP("RescueSend",
                              "range '%1' ends before it starts (expected the range's end from %2 to 255)"),
            {strItem, std::to_string(nFrom)});
    const std::string strPrefix = strFirst.substr(0, nLastDot + 1);
    if (strPrefix == "0.0.0." && nFrom == 0)
        return Say(
            QT_TRANSLATE_NOOP("RescueSend", "range '%1' includes 0.0.0.0, which is not an MCU's address"),
            {strItem});
    const std::string strRangeFrom =
        Say(QT_TRANSLATE_NOOP("RescueSend", "%1 (range %2)"), {strFrom, strItem});
    for (int n = nFrom; n <= nTo; ++n)
        out.push_back({strPrefix + std::to_string(n), strRangeFrom});
    return {};
}

std::string ReadAddressLines(std::istream& in, const std::string& strSource, std::vector<SAddressEntry>& out)
{
    std::vector<SAddressEntry> entries;
    std::string strLine;
    for (unsigned nLine = 1; std::getline(in, strLine); ++nLine) {
        // Editors that save "UTF-8 with BOM" put U+FEFF first; anywhere else
        // it is said as what it is rather than shown as part of an address.
        if (strLine.rfind(BYTE_ORDER_MARK, 0) == 0) {
            if (nLine > 1)
                return Say(QT_TRANSLATE_NOOP("RescueSend",
                                             "%1 line %2: a byte-order mark (U+FEFF) before '%3' "
                                             "(expected it at the start of the file only)"),
                           {strSource, std::to_string(nLine), Trim(strLine.substr(3))});
            strLine.erase(0, 3);
        }
        const std::string strItem = Trim(strLine.substr(0, strLine.find('#')));
        if (strItem.empty())
            continue;
        const std::string strFrom =
            Say(QT_TRANSLATE_NOOP("RescueSend", "%1 line %2"), {strSource, std::to_string(nLine)});
        const std::string strError = ExpandAddressItem(strItem, strFrom, entries);
        if (!strError.empty())
            return strFrom + ": " + strError;
    }
    if (in.bad())
        return Say(QT_TRANSLATE_NOOP("RescueSend", "cannot read %1"), {strSource});
    out.insert(out.end(), entries.begin(), entries.end());
    return {};
}

std::string ReadAddressFile(const std::string& strPath, std::vector<SAddressEntry>& out)
{
    if (strPath == "-")
        return ReadAddressLines(std::cin, KitTranslate("RescueSend", "standard input"), out);
    std::ifstream file(strPath);
    if (!file)
        return Say(QT_TRANSLATE_NOOP("RescueSend",
                                     "cannot open the address file '%1' (expected a readable text "
                                     "file, one address per line)"),
                   {strPath});
    return ReadAddressLines(file, strPath, out);
}

std::string FindDuplicateAddressFile(const std::vector<std::string>& paths)
{
    const auto asPath = [](const std::string& strPath) {
        return std::filesystem::path(std::u8string(strPath.begin(), strPath.end()));
    };
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            if (paths[i] == paths[j])
                return Say(QT_TRANSLATE_NOOP("RescueSend",
                                             "the address file '%1' is given twice (--addresses %1 "
                                             "twice); each list may be read once"),
                           {paths[i]});
            std::error_code error;
            if (paths[i] != "-" && paths[j] != "-" &&
                std::filesystem::equivalent(asPath(paths[i]), asPath(paths[j]), error))
                return Say(QT_TRANSLATE_NOOP("RescueSend",
                                             "the address file '%1' is given twice (the same file as "
                                             "'%2'); each list may be read once"),
                           {paths[i], paths[j]});
        }
    return {};
}

std::string FindDuplicateAddress(const std::vector<SAddressEntry>& entries)
{
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [it, bNew] = seen.emplace(entries[i].strAddress, i);
        if (!bNew)
            return Say(QT_TRANSLATE_NOOP("RescueSend",
                                         "address %1 is given twice (%2 and %3); two sessions to one "
                                         "MCU would corrupt its rescue"),
                       {entries[i].strAddress, entries[it->second].strFrom, entries[i].strFrom});
    }
    return {};
}
