#include "kit/tool/FaultEnvironment.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "kit/Fault.h"

namespace {
struct SPointName
{
    std::string_view strName;
    EFaultPoint point;
};

constexpr SPointName POINT_NAMES[] = {
    {"socket", EFaultPoint::Socket},
    {"connect", EFaultPoint::Connect},
    {"send", EFaultPoint::Send},
    {"receive", EFaultPoint::Receive},
    {"open", EFaultPoint::Open},
    {"read", EFaultPoint::Read},
    {"thread-start", EFaultPoint::ThreadStart},
    {"hang", EFaultPoint::Hang},
};

bool ParseInt(std::string_view strText, int& nOut)
{
    const auto [pEnd, ec] = std::from_chars(strText.data(), strText.data() + strText.size(), nOut);
    return ec == std::errc() && pEnd == strText.data() + strText.size() && nOut >= 0;
}

void ArmOne(std::string_view strEntry)
{
    const auto nColon = strEntry.find(':');
    const std::string_view strPoint = strEntry.substr(0, nColon);
    int nError = EIO;
    int nSkip = 0;
    if (nColon != std::string_view::npos) {
        std::string_view strRest = strEntry.substr(nColon + 1);
        const auto nColon2 = strRest.find(':');
        if (!ParseInt(strRest.substr(0, nColon2), nError))
            return;
        if (nColon2 != std::string_view::npos && !ParseInt(strRest.substr(nColon2 + 1), nSkip))
            return;
    }
    for (const auto& name : POINT_NAMES)
        if (name.strName == strPoint)
            KitArmFault(name.point, nError, nSkip);
}
} // namespace

void KitArmFaultsFromEnvironment()
{
    const char* pszFaults = std::getenv("RESCUE_KIT_FAULTS");
    if (!pszFaults)
        return;
    std::string_view strFaults(pszFaults);
    while (!strFaults.empty()) {
        const auto nComma = strFaults.find(',');
        ArmOne(strFaults.substr(0, nComma));
        strFaults = nComma == std::string_view::npos ? std::string_view() : strFaults.substr(nComma + 1);
    }
}
