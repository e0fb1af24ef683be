#include "SendQuestion.h"

#include <cstdio>
#include <iostream>

#include <QString>

#include "kit/StdStreams.h"
#include "kit/Translation.h"

namespace {
std::chrono::steady_clock::duration g_paused{};
} // namespace

std::chrono::steady_clock::time_point SendClockNow()
{
    return std::chrono::steady_clock::now() - g_paused;
}

bool IsYes(const std::string& strAnswer)
{
    const QString strYes = QString::fromStdString(strAnswer).toLower();
    return strYes == "y" || strYes == "yes" ||
           strYes == QString::fromStdString(KitTranslate("RescueSend", "y", "the short yes of [y/N]")) ||
           strYes == QString::fromStdString(KitTranslate("RescueSend", "yes"));
}

bool AskOnTerminal(const std::string& strQuestion, bool bPauseClock)
{
    const auto asked = std::chrono::steady_clock::now();
    KitPrintStd(EStdStream::Err, "%s %s ", strQuestion.c_str(), KitTranslate("RescueSend", "[y/N]").c_str());
    std::fflush(stderr);
    std::string strAnswer;
    const bool bRead = static_cast<bool>(std::getline(std::cin, strAnswer));
    if (!bRead)
        KitWriteStd(EStdStream::Err, "\n");
    if (bPauseClock)
        g_paused += std::chrono::steady_clock::now() - asked;
    return bRead && IsYes(strAnswer);
}
