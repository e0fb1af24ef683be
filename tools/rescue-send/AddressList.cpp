#include "AddressList.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_map>

#include <QtGlobal>

#include "kit/IPv4Text.h"
#include "kit/Translation.h"

namespace {
std::string Trim(const std::string& s)
{
    const auto nFirst = s.find_first_not_of(" \t\r");
    if (nFirst == std::string::npos)
        return {};
    return s.substr(nFirst, s.find_last_not_of(" \t\r") - nFirst + 1);
}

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

std::string ExpandAddressItem(const std::string& strItem, const std::string& strFrom,
                              std::vector<SAddressEntry>& out)
{
    // A network is no list of MCUs here: a search (--scan) takes one.
    const SIPv4Spelling spelling = KitReadIPv4Spelling(strItem);
    const bool bRange = spelling.form == EIPv4Form::LastNumberRange;
    // A range that ends where it cannot is still a range, and is told so.
    const bool bSpelt =
        spelling.fault == EIPv4Fault::None || (bRange && (spelling.fault == EIPv4Fault::RangeEndPast255 ||
                                                          spelling.fault == EIPv4Fault::RangeEndBeforeStart));
    if (spelling.form == EIPv4Form::Prefix || !bSpelt) {
        if (strItem.find('-') == std::string::npos)
            return Say(QT_TRANSLATE_NOOP("RescueSend", "'%1' is not a dotted IPv4 address (%2)"),
                       {strItem, Expected()});
        return Say(QT_TRANSLATE_NOOP("RescueSend", "'%1' is not a dotted IPv4 address or range (%2)"),
                   {strItem, Expected()});
    }
    if (!bRange) {
        if (spelling.nAddress == 0)
            return KitTranslate(
                "RescueSend",
                "'0.0.0.0' is not an MCU's address (expected the MCU's own address, like 192.168.1.20)");
        out.push_back({KitIPv4Text(spelling.nAddress), strFrom});
        return {};
    }
    const std::string strFirst = std::to_string(spelling.nAddress & 0xFF);
    if (spelling.fault == EIPv4Fault::RangeEndPast255)
        return Say(QT_TRANSLATE_NOOP("RescueSend",
                                     "range '%1' ends past 255 (expected the range's end from %2 to 255)"),
                   {strItem, strFirst});
    if (spelling.fault == EIPv4Fault::RangeEndBeforeStart)
        return Say(
            QT_TRANSLATE_NOOP("RescueSend",
                              "range '%1' ends before it starts (expected the range's end from %2 to 255)"),
            {strItem, strFirst});
    if (spelling.nAddress == 0)
        return Say(
            QT_TRANSLATE_NOOP("RescueSend", "range '%1' includes 0.0.0.0, which is not an MCU's address"),
            {strItem});
    const std::string strRangeFrom = Say(QT_TRANSLATE_NOOP("RescueSend", "%1 (range %2)"),
                                         {strFrom, KitIPv4RangeText(spelling.nAddress, spelling.nNumber)});
    for (unsigned n = spelling.nAddress & 0xFF; n <= spelling.nNumber; ++n)
        out.push_back({KitIPv4Text((spelling.nAddress & ~std::uint32_t{0xFF}) | n), strRangeFrom});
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
