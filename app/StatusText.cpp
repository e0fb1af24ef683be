#include "app/StatusText.h"

#include <cmath>
#include <cstdio>

#include <QDateTime>

#include "kit/ErrorText.h"

namespace {
using namespace std::chrono;

const std::string ELLIPSIS = "\u2026";
const std::string SEP = " \u00b7 ";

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
    for (int i = 1; names[i] && dValue >= dSize; ++i, dSize *= dBase)
        unit = {names[i], dSize};
    return unit;
}

const char* const BINARY_UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB", nullptr};
const char* const DECIMAL_RATES[] = {"B/s", "kB/s", "MB/s", "GB/s", nullptr};

std::string Number(double dValue, bool bOneDecimal)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, bOneDecimal ? "%.1f" : "%.0f",
                  bOneDecimal ? dValue : std::floor(dValue + 0.5));
    return buf;
}

// Whole units up to three digits; one decimal for the largest units below 10.
std::string InUnit(double dValue, const SUnit& unit)
{
    const double dIn = dValue / unit.dSize;
    return Number(dIn, unit.dSize >= 1024.0 * 1024 * 1024 && dIn < 10);
}

// The verdict in the words its box and the tools use.
std::string VerdictText(int nStatus)
{
    switch (nStatus) {
    case 0:
        return "System is rescued successfully.";
    case 1:
        return "Invalid channel number!";
    case 2:
        return "The packet file is invalid!";
    default:
        return "The MCU answered with result status " + std::to_string(nStatus) + ".";
    }
}

std::string WithOutcomeText(const STransferOutcome& outcome)
{
    return outcome.strText.empty() ? GetSystemErrorText(outcome.nCode) : outcome.strText;
}

std::string OutcomeText(const SStatusView& view)
{
    const STransferOutcome& o = view.outcome;
    const std::string strAt = " at " + FormatClock(o.tEnded);
    const std::string& strAddr = view.strAddress;
    switch (o.eKind) {
    case ETransferOutcome::Rescued: {
        const auto taken = duration_cast<seconds>(o.tEnded - o.tStarted);
        std::string str = strAddr + " rescued" + strAt + " with " + BareFileName(view.strFileName) + " (" +
                          FormatSize(view.progress.nFileSize) + " in " + FormatDuration(taken) + "); ";
        switch (o.eReboot) {
        case ERebootRequest::Sent:
            return str + "reboot requested.";
        case ERebootRequest::SendFailed:
            return str + "the reboot request could not be sent: " + GetSystemErrorText(o.nRebootError);
        case ERebootRequest::Declined:
        case ERebootRequest::NotAsked:
            return str + "no reboot requested.";
        }
        return str;
    }
    case ETransferOutcome::InvalidChannel:
    case ETransferOutcome::InvalidFile:
    case ETransferOutcome::OtherStatus:
        return strAddr + strAt + ": " + VerdictText(ResultStatusOf(o));
    case ETransferOutcome::ConnectFailed:
        return "Could not connect to " + strAddr + strAt + ": " + GetSystemErrorText(o.nCode);
    case ETransferOutcome::ConnectionLost:
        return "The connection to " + strAddr + " was lost" + strAt + ": " +
               (o.nCode ? GetSystemErrorText(o.nCode) : std::string("the MCU closed it before its verdict."));
    case ETransferOutcome::FileOpenFailed:
        return "Cannot open the file " + view.strFileName + " for " + strAddr + strAt + ": " +
               WithOutcomeText(o);
    case ETransferOutcome::FileReadFailed:
        return "Cannot read the file " + view.strFileName + " for " + strAddr + strAt + ": " +
               (o.nCode ? GetSystemErrorText(o.nCode)
                        : std::string("it is shorter than when it was opened."));
    case ETransferOutcome::EndedByOwner:
        return "Transfer to " + strAddr + " stopped by the operator" + strAt + ".";
    case ETransferOutcome::None:
        break;
    }
    return {};
}

int Percent(const STransferProgress& progress)
{
    return static_cast<int>(std::floor(progress.Fraction() * 100.0));
}

EStatusPhase StatusPhaseOf(ETransferPhase ePhase)
{
    switch (ePhase) {
    case ETransferPhase::Connecting:
        return EStatusPhase::Connecting;
    case ETransferPhase::AwaitingGrant:
        return EStatusPhase::AwaitingGrant;
    case ETransferPhase::Sending:
        return EStatusPhase::Sending;
    case ETransferPhase::AwaitingVerdict:
        return EStatusPhase::AwaitingVerdict;
    case ETransferPhase::VerdictReceived:
        return EStatusPhase::VerdictReceived;
    case ETransferPhase::Ended:
        break;
    }
    return EStatusPhase::Ended;
}
} // namespace

void ShowRunningTransfer(SStatusView& view, ETransferPhase ePhase, steady_clock::time_point tPhaseEntered,
                         std::optional<std::uint8_t> verdict, steady_clock::time_point now)
{
    view.ePhase = StatusPhaseOf(ePhase);
    switch (view.ePhase) {
    case EStatusPhase::AwaitingGrant:
    case EStatusPhase::AwaitingVerdict:
        view.tWaited = duration_cast<seconds>(now - tPhaseEntered);
        break;
    case EStatusPhase::Sending:
        if (now - view.progress.tLastMoved >= STALL_AFTER) {
            view.ePhase = EStatusPhase::Stalled;
            view.tWaited = duration_cast<seconds>(now - view.progress.tLastMoved);
        }
        break;
    case EStatusPhase::VerdictReceived:
        view.nVerdict = verdict.value_or(0);
        break;
    default:
        break;
    }
}

std::string FormatDuration(seconds duration)
{
    const long long n = std::max<long long>(0, duration.count());
    char buf[32];
    if (n >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", n / 3600, n / 60 % 60, n % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", n / 60, n % 60);
    return buf;
}

std::string FormatSize(std::uint64_t nBytes)
{
    const auto dBytes = static_cast<double>(nBytes);
    const SUnit unit = UnitOf(dBytes, 1024, BINARY_UNITS);
    if (unit.dSize == 1)
        return std::to_string(nBytes) + (nBytes == 1 ? " byte" : " bytes");
    return InUnit(dBytes, unit) + " " + unit.pszName;
}

std::string FormatSizeOf(std::uint64_t nPart, std::uint64_t nWhole)
{
    const SUnit unit = UnitOf(static_cast<double>(nWhole), 1024, BINARY_UNITS);
    return InUnit(static_cast<double>(nPart), unit) + " of " + InUnit(static_cast<double>(nWhole), unit) +
           " " + unit.pszName;
}

std::string FormatRate(double dBytesPerSecond)
{
    const SUnit unit = UnitOf(dBytesPerSecond, 1000, DECIMAL_RATES);
    const double dIn = dBytesPerSecond / unit.dSize;
    return Number(dIn, unit.dSize >= 1e9 && dIn < 10) + " " + unit.pszName;
}

std::string FormatClock(system_clock::time_point time)
{
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(nMs).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::string BareFileName(const std::string& strPath)
{
#ifdef _WIN32
    const auto nSlash = strPath.find_last_of("/\\");
#else
    const auto nSlash = strPath.find_last_of('/');
#endif
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

namespace {
SStatusText FormatPhase(const SStatusView& view)
{
    const std::string strName = BareFileName(view.strFileName);
    switch (view.ePhase) {
    case EStatusPhase::Idle: {
        if (strName.empty())
            return {"", "Ready"};
        const std::string str = view.nIdleSize ? strName + ": " + FormatSize(*view.nIdleSize) : strName;
        return {str, str};
    }
    case EStatusPhase::Connecting: {
        const std::string str = "Connecting to " + view.strAddress + ELLIPSIS;
        return {str, str};
    }
    case EStatusPhase::AwaitingGrant: {
        const std::string str = std::string("Waiting for the MCU to grant a channel") + ELLIPSIS;
        return {str + " " + FormatDuration(view.tWaited), str};
    }
    case EStatusPhase::Sending: {
        const STransferProgress& p = view.progress;
        std::string str = "Sending " + strName + ": " + std::to_string(Percent(p)) + " %" + SEP +
                          FormatSizeOf(p.nPayloadSent, p.nFileSize);
        if (const double dRate = p.BytesPerSecond(); dRate > 0)
            str += SEP + FormatRate(dRate);
        if (const auto left = p.TimeLeft())
            str += SEP + FormatDuration(*left) + " left";
        return {str, "Sending " + strName};
    }
    case EStatusPhase::Stalled:
        return {"The MCU has taken no data for " + FormatDuration(view.tWaited) + SEP +
                    std::to_string(Percent(view.progress)) + " % of " + strName + " sent",
                "The MCU has taken no data"};
    case EStatusPhase::AwaitingVerdict: {
        const std::string str = std::string("Waiting for the MCU's verdict") + ELLIPSIS;
        return {str + " " + FormatDuration(view.tWaited), str};
    }
    case EStatusPhase::VerdictReceived: {
        const std::string str = view.strAddress + ": " + VerdictText(view.nVerdict);
        return {str, str};
    }
    case EStatusPhase::Ended: {
        const std::string str = OutcomeText(view);
        return {str, str};
    }
    }
    return {};
}
} // namespace

SStatusText FormatStatus(const SStatusView& view)
{
    SStatusText text = FormatPhase(view);
    // Until the name has gone, the operator can still rename the file.
    const bool bBeforeAnnounced = view.ePhase == EStatusPhase::Idle ||
                                  view.ePhase == EStatusPhase::Connecting ||
                                  view.ePhase == EStatusPhase::AwaitingGrant;
    if (bBeforeAnnounced && !view.strNameNote.empty() && !text.strShown.empty()) {
        text.strShown += SEP + view.strNameNote;
        text.strAnnounced += SEP + view.strNameNote;
    }
    return text;
}
