// The hooked copies' readers of the test variables, read once at start:
//
//   RESCUE_KIT_FAULTS=point[:error[:skip]][,point...]
//     failures injected into the kit (kit/Fault.h). point is one of socket,
//     connect, send, receive, open, read, thread-start, hang; error is an
//     errno number (default EIO); skip is how many calls at that point
//     succeed first (default 0).
//   RESCUE_TEST_WATCH_BOUND_MS=N
//     the connection watch's bound in milliseconds, so that a vanished MCU
//     is noticed in seconds.
//   RESCUE_KIT_CONSOLE_CLOSE=EVENT
//     on Windows, the console's window "closes" once the named event is set
//     (KitSimulateConsoleCloseOn).
//
// Unknown or malformed values are ignored: a program never fails to start
// because of them.
#include "kit/tool/TestHooks.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kit/Fault.h"
#include "kit/tool/Terminal.h"
#include "transfer/RescueClientSocket.h"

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

void ArmFaults(const char* pszFaults)
{
    std::string_view strFaults(pszFaults);
    while (!strFaults.empty()) {
        const auto nComma = strFaults.find(',');
        ArmOne(strFaults.substr(0, nComma));
        strFaults = nComma == std::string_view::npos ? std::string_view() : strFaults.substr(nComma + 1);
    }
}

void ShortenWatch(const char* pszBound)
{
    long long nMs = 0;
    const char* pEnd = pszBound + std::strlen(pszBound);
    const auto [p, ec] = std::from_chars(pszBound, pEnd, nMs);
    if (ec == std::errc() && p == pEnd && nMs > 0)
        CRescueClientSocket::SetWatchBound(std::chrono::milliseconds(nMs));
}
} // namespace

void KitArmTestHooks()
{
    if (const char* pszFaults = std::getenv("RESCUE_KIT_FAULTS"))
        ArmFaults(pszFaults);
    if (const char* pszBound = std::getenv("RESCUE_TEST_WATCH_BOUND_MS"))
        ShortenWatch(pszBound);
    if (const char* pszEvent = std::getenv("RESCUE_KIT_CONSOLE_CLOSE"))
        KitSimulateConsoleCloseOn(pszEvent);
}
