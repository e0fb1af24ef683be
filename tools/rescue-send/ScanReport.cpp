#include "ScanReport.h"

#include <cstdio>
#include <string>
#include <utility>

#include <QJsonObject>

#include "kit/IPv4Text.h"
#include "kit/Translation.h"

namespace {
std::string Seconds(std::chrono::milliseconds duration)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%g", static_cast<double>(duration.count()) / 1000.0);
    return sz;
}
} // namespace

CScanReport::CScanReport(const SSendOptions& options)
    : m_options(options), m_record(options.bJson, options.strJsonFile),
      m_tStarted(std::chrono::steady_clock::now())
{
    m_record.OnStdoutFailed([this] {
        if (m_onStdoutFailed)
            std::exchange(m_onStdoutFailed, nullptr)();
    });
}

void CScanReport::Started(const SProbeSettings& settings)
{
    m_settings = settings;
    if (m_options.bQuiet)
        return;
    const std::size_t nCount = m_options.scanAddresses.size();
    const std::string strLine = KitSay(
        nCount == 1 ? KitTranslate("RescueSend", "searching %1 address for a listener on port %2 (%3 at "
                                                 "once, %4 s each)")
                    : KitTranslate("RescueSend", "searching %1 addresses for a listener on port %2 (%3 at "
                                                 "once, %4 s each)"),
        {std::to_string(nCount), std::to_string(settings.nPort), std::to_string(settings.nAtOnce),
         Seconds(settings.timeout)});
    std::fprintf(stderr, "rescue-send: %s\n", strLine.c_str());
}

void CScanReport::Ended(const SProbeResult& result)
{
    switch (result.eEnd) {
    case EProbeEnd::Failed:
        ++m_nFailed;
        return;
    case EProbeEnd::TimedOut:
        ++m_nSilent;
        return;
    case EProbeEnd::Answered:
        ++m_nAnswered;
        break;
    }
    const std::string strAddress = KitIPv4Text(result.nAddress);
    if (!m_options.bJson && !WriteStdout(strAddress + "\n") && m_onStdoutFailed)
        std::exchange(m_onStdoutFailed, nullptr)();
    // On standard output with --json, in --json-file either way.
    const double dMs =
        std::chrono::duration_cast<std::chrono::microseconds>(result.Elapsed()).count() / 1000.0;
    m_record.Write("answered", {{"address", QString::fromStdString(strAddress)},
                                {"port", static_cast<int>(m_settings.nPort)},
                                {"response_ms", dMs}});
}

void CScanReport::Summary(bool bInterrupted, int nExit)
{
    const std::size_t nProbed = m_nAnswered + m_nFailed + m_nSilent;
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_tStarted);
    m_record.Write("summary",
                   {{"addresses", static_cast<qint64>(m_options.scanAddresses.size())},
                    {"answered", static_cast<qint64>(m_nAnswered)},
                    {"refused", static_cast<qint64>(m_nFailed)},
                    {"silent", static_cast<qint64>(m_nSilent)},
                    {"not_searched", static_cast<qint64>(m_options.scanAddresses.size() - nProbed)},
                    {"exit", nExit},
                    {"duration_ms", static_cast<qint64>(duration.count())}});
    if (m_options.bQuiet)
        return;
    // Whole clauses, each a sentence's part in any language.
    std::string strLine = KitSay(
        nProbed == 1 ? KitTranslate("RescueSend", "%1 of %2 address answered on port %3; %4 refused or "
                                                  "unreachable, %5 silent for %6 s")
                     : KitTranslate("RescueSend", "%1 of %2 addresses answered on port %3; %4 refused or "
                                                  "unreachable, %5 silent for %6 s"),
        {std::to_string(m_nAnswered), std::to_string(nProbed), std::to_string(m_settings.nPort),
         std::to_string(m_nFailed), std::to_string(m_nSilent), Seconds(m_settings.timeout)});
    if (bInterrupted)
        strLine += KitSay(KitTranslate("RescueSend", "; interrupted with %1 not searched"),
                          {std::to_string(m_options.scanAddresses.size() - nProbed)});
    if (m_nAnswered > 0)
        strLine +=
            KitTranslate("RescueSend", " (an answer means something listens there, not that it is an MCU)");
    std::fprintf(stderr, "rescue-send: %s\n", strLine.c_str());
}
