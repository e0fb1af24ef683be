#include "SendReason.h"

#include "SendOptions.h"
#include "kit/Translation.h"

namespace {
constexpr SSendReasonRow REASONS[] = {
    {ESendReason::Rescued, "rescued", EXIT_RESCUED},
    {ESendReason::InvalidChannel, "invalid-channel", EXIT_INVALID_CHANNEL},
    {ESendReason::InvalidFile, "invalid-file", EXIT_INVALID_FILE},
    {ESendReason::OtherStatus, "other-status", EXIT_RESULT_STATUS},
    {ESendReason::ConnectFailed, "connect-failed", EXIT_CONNECTION},
    {ESendReason::ConnectionLost, "connection-lost", EXIT_CONNECTION},
    {ESendReason::Vanished, "vanished", EXIT_CONNECTION},
    {ESendReason::ConnectTimeout, "connect-timeout", EXIT_TIMEOUT},
    {ESendReason::GrantTimeout, "grant-timeout", EXIT_TIMEOUT},
    {ESendReason::IdleTimeout, "idle-timeout", EXIT_TIMEOUT},
    {ESendReason::VerdictTimeout, "verdict-timeout", EXIT_TIMEOUT},
    {ESendReason::Deadline, "deadline", EXIT_TIMEOUT},
    {ESendReason::FileOpenFailed, "file-open-failed", EXIT_FILE},
    {ESendReason::FileReadFailed, "file-read-failed", EXIT_FILE},
    {ESendReason::ImageChanged, "image-changed", EXIT_IMAGE_CHANGED},
    {ESendReason::Interrupted, "interrupted", SIGNAL_EXIT},
    {ESendReason::NotStarted, "not-started", SIGNAL_EXIT},
};
} // namespace

std::span<const SSendReasonRow> SendReasonTable()
{
    return REASONS;
}

const char* SendReasonName(ESendReason eReason)
{
    for (const SSendReasonRow& row : REASONS)
        if (row.eReason == eReason)
            return row.pszName;
    return "unknown";
}

int SendReasonExit(ESendReason eReason)
{
    for (const SSendReasonRow& row : REASONS)
        if (row.eReason == eReason)
            return row.nExit;
    return SIGNAL_EXIT;
}

SSendText SendText(const char* pszSource, std::initializer_list<std::string> parts)
{
    return {KitSay(pszSource, parts), KitSay(KitTranslate("RescueSend", pszSource), parts)};
}

SSendText SendTextAsIs(const std::string& strText)
{
    return {strText, strText};
}
