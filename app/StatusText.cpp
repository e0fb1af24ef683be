#include "app/StatusText.h"

#include <algorithm>

#include <QDateTime>

#include "kit/ErrorText.h"
#include "kit/Translation.h"
#include "kit/UnicodeText.h"

namespace {
using namespace std::chrono;

const std::string SEP = " \u00b7 ";

// A text being built, with where the file's name or path in it lies: the part
// that gives way first when the line is too short.
struct SLine
{
    std::string str;
    std::size_t nNameAt = 0;
    std::size_t nNameLen = 0;

    SLine& operator<<(const std::string& strPart)
    {
        str += strPart;
        return *this;
    }
    SLine& Name(const std::string& strName)
    {
        nNameAt = str.size();
        nNameLen = strName.size();
        str += strName;
        return *this;
    }
    SStatusText Text(bool bFailed = false) const { return {str, str, nNameAt, nNameLen, bFailed}; }
};

// A sentence in the operator's language from its translated template: %1 to %9
// stand for the parts, in whatever order the language puts them, and part
// nName (counting from 1; 0 for none) is the file's name or path.
SLine Say(const std::string& strTemplate, std::initializer_list<std::string> parts, std::size_t nName = 0)
{
    SLine line;
    std::size_t nNameAt = std::string::npos;
    line.str = KitSay(strTemplate, parts, nName, &nNameAt);
    if (nNameAt != std::string::npos) {
        line.nNameAt = nNameAt;
        line.nNameLen = parts.begin()[nName - 1].size();
    }
    return line;
}

// A system's text as a sentence of its own: some end in a full stop, some do not.
std::string AsSentence(std::string str)
{
    while (!str.empty() && (str.back() == ' ' || str.back() == '\n' || str.back() == '\r'))
        str.pop_back();
    if (!str.empty() && str.back() != '.' && str.back() != '!' && str.back() != '?')
        str += '.';
    return str;
}

// The verdict in the words its box and the tools use; a status this program
// does not know is said to be no success.
std::string VerdictText(int nStatus)
{
    switch (nStatus) {
    case 0:
        return KitTranslate("StatusText", "System is rescued successfully.");
    case 1:
        return KitTranslate("StatusText", "Invalid channel number!");
    case 2:
        return KitTranslate("StatusText", "The packet file is invalid!");
    default:
        return Say(KitTranslate("StatusText",
                                "The MCU answered with result status %1, which this program does "
                                "not know: the rescue is not confirmed."),
                   {std::to_string(nStatus)})
            .str;
    }
}

std::string WithOutcomeText(const STransferOutcome& outcome, const FSystemText& sys)
{
    return outcome.strText.empty() ? sys(outcome.nCode) : outcome.strText;
}

// The verdict, from the moment it came: for a success, the rescue and then
// either the reboot question still open (bRebootAsked false) or its answer.
std::string RebootText(const SStatusView& view, const STransferOutcome& o, const FSystemText& sys)
{
    if (view.ePhase == EStatusPhase::VerdictReceived)
        return KitTranslate("StatusText", "waiting for the answer about the reboot…");
    switch (o.eReboot) {
    case ERebootRequest::Sent:
        return KitTranslate("StatusText", "reboot requested.");
    case ERebootRequest::SendFailed:
        return Say(KitTranslate("StatusText", "the reboot request could not be sent: %1"),
                   {sys(o.nRebootError)})
            .str;
    case ERebootRequest::Declined:
    case ERebootRequest::NotAsked:
        break;
    }
    return KitTranslate("StatusText", "no reboot requested.");
}

SLine VerdictLine(const SStatusView& view, int nStatus, const STransferOutcome& o, const FSystemText& sys)
{
    const std::string strAt = FormatClock(o.tEnded);
    if (nStatus != 0)
        return Say(KitTranslate("StatusText", "%1 at %2: %3"),
                   {view.strAddress, strAt, VerdictText(nStatus)});
    const auto taken = duration_cast<seconds>(o.tEnded - o.tStarted);
    return Say(KitTranslate("StatusText", "%1 rescued at %2 with %3 (%4 in %5); %6"),
               {view.strAddress, strAt, BareFileName(view.strFileName), FormatSize(view.progress.nFileSize),
                FormatDuration(taken), RebootText(view, o, sys)},
               3);
}

SLine OutcomeLine(const SStatusView& view, const FSystemText& sys)
{
    const STransferOutcome& o = view.outcome;
    const std::string strAt = FormatClock(o.tEnded);
    const std::string& strAddr = view.strAddress;
    switch (o.eKind) {
    case ETransferOutcome::Rescued:
    case ETransferOutcome::InvalidChannel:
    case ETransferOutcome::InvalidFile:
    case ETransferOutcome::OtherStatus:
        return VerdictLine(view, ResultStatusOf(o), o, sys);
    case ETransferOutcome::ConnectFailed: {
        SLine line = Say(KitTranslate("StatusText", "Could not connect to %1 at %2: %3"),
                         {strAddr, strAt, AsSentence(WithOutcomeText(o, sys))});
        // A system's refusal names no next step; the likely one is the operator's.
        // Without a code the socket could not even be made: this machine's trouble.
        if (o.nCode != 0)
            line << " "
                 << KitTranslate("StatusText", "Check the address and that the MCU is in rescue mode.");
        return line;
    }
    case ETransferOutcome::ConnectionLost:
        return Say(
            KitTranslate("StatusText", "The connection to %1 was lost at %2: %3"),
            {strAddr, strAt,
             o.nCode ? sys(o.nCode) : KitTranslate("StatusText", "the MCU closed it before its verdict.")});
    case ETransferOutcome::FileOpenFailed:
        return Say(KitTranslate("StatusText", "Cannot open the file %1 for %2 at %3: %4"),
                   {view.strFileName, strAddr, strAt, WithOutcomeText(o, sys)}, 1);
    case ETransferOutcome::FileReadFailed:
        return Say(
            KitTranslate("StatusText", "Cannot read the file %1 for %2 at %3: %4"),
            {view.strFileName, strAddr, strAt,
             o.nCode ? sys(o.nCode) : KitTranslate("StatusText", "it is shorter than when it was opened.")},
            1);
    case ETransferOutcome::ImageChanged:
        return Say(KitTranslate("StatusText",
                                "The packet file %1 changed while it was being sent to %2; at %3 the "
                                "transfer ended without its end message."),
                   {view.strFileName, strAddr, strAt}, 1);
    case ETransferOutcome::EndedByOwner:
        return Say(KitTranslate("StatusText", "Transfer to %1 stopped by the operator at %2."),
                   {strAddr, strAt});
    case ETransferOutcome::None:
        break;
    }
    return {};
}

// The most of a name that fits, nKeep characters of it kept: its start and
// its end, as a path's folder and a file's extension tell most.
QString KeepEnds(const QString& strName, qsizetype nKeep)
{
    qsizetype nHead = (nKeep + 1) / 2;
    qsizetype nTail = nKeep / 2;
    // Never half a character.
    if (nHead > 0 && strName[nHead - 1].isHighSurrogate())
        --nHead;
    if (nTail > 0 && strName[strName.size() - nTail].isLowSurrogate())
        --nTail;
    return strName.left(nHead) + QChar(0x2026) + strName.right(nTail);
}

// The largest n in [nLow, nHigh] for which fits(n) holds, fits being true up to
// some n and false above it; nLow - 1 when it holds for none.
qsizetype LargestFitting(qsizetype nLow, qsizetype nHigh, const std::function<bool(qsizetype)>& fits)
{
    qsizetype nBest = nLow - 1;
    while (nLow <= nHigh) {
        const qsizetype nMid = nLow + (nHigh - nLow) / 2;
        if (fits(nMid)) {
            nBest = nMid;
            nLow = nMid + 1;
        } else {
            nHigh = nMid - 1;
        }
    }
    return nBest;
}

// Below this, a name says too little to be worth the room of the text after it.
constexpr qsizetype MIN_NAME_KEPT = 10;

EStatusPhase StatusPhaseOf(ETransferPhase ePhase)
{
    switch (ePhase) {
    case ETransferPhase::Connecting:
        return EStatusPhase::Connecting;
    case ETransferPhase::AwaitingGrant:
        return EStatusPhase::AwaitingGrant;
    case ETransferPhase::Sending:
        return EStatusPhase::Sending;
    case ETransferPhase::Delivering:
        return EStatusPhase::Delivering;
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
                         std::optional<std::uint8_t> verdict, steady_clock::time_point now,
                         const SWaitAdvice& advice)
{
    view.ePhase = StatusPhaseOf(ePhase);
    switch (view.ePhase) {
    case EStatusPhase::Connecting:
    case EStatusPhase::AwaitingGrant:
        view.tWaited = duration_cast<seconds>(now - tPhaseEntered);
        view.bAdvise = now - tPhaseEntered >= advice.connect;
        break;
    case EStatusPhase::AwaitingVerdict:
        view.tWaited = duration_cast<seconds>(now - tPhaseEntered);
        view.bAdvise = now - tPhaseEntered >= advice.verdict;
        break;
    case EStatusPhase::Sending:
    case EStatusPhase::Delivering:
        if (now - view.progress.tLastMoved >= STALL_AFTER) {
            view.ePhase = EStatusPhase::Stalled;
            view.tWaited = duration_cast<seconds>(now - view.progress.tLastMoved);
            view.bAdvise = true;
        }
        break;
    case EStatusPhase::VerdictReceived:
        view.nVerdict = verdict.value_or(0);
        break;
    default:
        break;
    }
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
std::string DigestPercent(const SImageDigestView& digest)
{
    return std::to_string(digest.nSize ? digest.nDone * 100 / digest.nSize : 0);
}

// The chosen file, its size and its digest as far as it is known, and how it
// stands against a published checksum; or, while Send waits for the digest,
// that wait.
SStatusText IdleLine(const SStatusView& view, const std::string& strName)
{
    const SImageDigestView& digest = view.digest;
    if (digest.bSendWaits) {
        SStatusText text =
            (digest.bHeld
                 ? Say(KitTranslate(
                           "StatusText",
                           "Waiting for %1 to be let go, to check it against the published checksum (%2)…"),
                       {strName, digest.strPublishedFrom}, 1)
                 : Say(KitTranslate("StatusText", "Checking %1 against the published checksum (%2): %3 %"),
                       {strName, digest.strPublishedFrom, DigestPercent(digest)}, 1))
                .Text();
        text.strAnnounced = Say(KitTranslate("StatusText", "Checking %1 against the published checksum (%2)"),
                                {strName, digest.strPublishedFrom})
                                .str;
        return text;
    }
    SLine line;
    line.Name(strName);
    if (view.nIdleSize)
        line << ": " << FormatSize(*view.nIdleSize);
    if (!digest.strSha256.empty()) {
        line << SEP << "SHA-256 " << digest.strSha256;
        if (digest.matches)
            line << SEP
                 << Say(*digest.matches
                            ? KitTranslate("StatusText", "matches the published checksum (%1)")
                            : KitTranslate("StatusText", "does not match the published checksum (%1)"),
                        {digest.strPublishedFrom})
                        .str;
        return line.Text(digest.matches == false);
    }
    if (!digest.bTaking)
        return line.Text();
    SStatusText text = line.Text();
    // The percent moves; assistive technology hears only that it is being taken.
    text.strAnnounced += SEP + KitTranslate("StatusText", "taking its SHA-256");
    text.strShown +=
        SEP + (digest.bHeld ? KitTranslate("StatusText", "SHA-256: waiting for the file to be let go")
                            : Say(KitTranslate("StatusText", "SHA-256: %1 %"), {DigestPercent(digest)}).str);
    return text;
}

// A waiting phase: how long it has waited (shown, never announced: it counts)
// and, past its usual time, what to do.
SStatusText Waiting(const std::string& strPhase, const SStatusView& view, const std::string& strAdvice)
{
    SStatusText text{strPhase + " " + FormatDuration(view.tWaited), strPhase};
    if (view.bAdvise) {
        text.strShown += SEP + strAdvice;
        text.strAnnounced += SEP + strAdvice;
    }
    return text;
}

SStatusText FormatPhase(const SStatusView& view, const FSystemText& sys)
{
    const std::string strName = BareFileName(view.strFileName);
    SLine line;
    switch (view.ePhase) {
    case EStatusPhase::Idle: {
        // The first start: nothing chosen yet, so say what to do.
        if (strName.empty())
            return {KitTranslate("StatusText",
                                 "Type the MCU's address or use Find…, choose the packet file, press Send."),
                    KitTranslate("StatusText", "Ready")};
        if (view.bIdleMissing)
            return Say(KitTranslate("StatusText", "The packet file %1 does not exist."), {view.strFileName},
                       1)
                .Text(true);
        return IdleLine(view, strName);
    }
    case EStatusPhase::Connecting: {
        const std::string str = Say(KitTranslate("StatusText", "Connecting to %1…"), {view.strAddress}).str;
        return Waiting(
            str, view,
            KitTranslate("StatusText", "No answer yet: check the cable and that the MCU is in rescue mode."));
    }
    case EStatusPhase::AwaitingGrant:
        return Waiting(
            KitTranslate("StatusText", "Waiting for the MCU to grant a channel…"), view,
            KitTranslate("StatusText", "The MCU may not be in rescue mode; Stop transfer ends the wait."));
    case EStatusPhase::Sending: {
        // The numbers first: a long name gives way, they never do.
        const STransferProgress& p = view.progress;
        // The bar shows what was handed over; these numbers what the MCU
        // took, and say so where the system can tell.
        line = Say(p.IsAckKnown() ? KitTranslate("StatusText", "Sending: %1 % taken by the MCU")
                                  : KitTranslate("StatusText", "Sending: %1 %"),
                   {std::to_string(p.Percent())});
        line << SEP << FormatSizeOf(p.Taken(), p.nFileSize);
        if (const double dRate = p.BytesPerSecond(); dRate > 0)
            line << SEP << FormatRate(dRate);
        if (const auto left = p.TimeLeft())
            line << SEP << Say(KitTranslate("StatusText", "%1 left"), {FormatDuration(*left)}).str;
        line << SEP;
        line.Name(strName);
        SStatusText text = line.Text();
        text.strAnnounced = Say(KitTranslate("StatusText", "Sending %1"), {strName}).str;
        return text;
    }
    case EStatusPhase::Stalled: {
        SStatusText text =
            Say(view.progress.IsAckKnown()
                    ? KitTranslate("StatusText", "The MCU has taken no data for %1 · %2 % of %3 taken")
                    : KitTranslate("StatusText", "The MCU has taken no data for %1 · %2 % of %3 sent"),
                {FormatDuration(view.tWaited), std::to_string(view.progress.Percent()), strName}, 3)
                .Text();
        text.strAnnounced = KitTranslate("StatusText", "The MCU has taken no data");
        if (view.bAdvise) {
            const std::string strAdvice =
                KitTranslate("StatusText", "It may be writing its flash: wait, or Stop transfer ends it.");
            text.strShown += SEP + strAdvice;
            text.strAnnounced += SEP + strAdvice;
        }
        return text;
    }
    case EStatusPhase::Delivering: {
        const STransferProgress& p = view.progress;
        const std::string str = Say(KitTranslate("StatusText", "The MCU is taking the last %1…"),
                                    {FormatSize(p.nFileSize - std::min(p.nFileSize, p.Taken()))})
                                    .str;
        return {str, KitTranslate("StatusText", "The MCU is taking the last of the file")};
    }
    case EStatusPhase::AwaitingVerdict:
        return Waiting(
            KitTranslate("StatusText", "Waiting for the MCU's verdict…"), view,
            KitTranslate("StatusText",
                         "An MCU writing its flash may take minutes; Stop transfer ends the wait."));
    case EStatusPhase::VerdictReceived:
        return VerdictLine(view, view.nVerdict, view.outcome, sys).Text(view.nVerdict != 0);
    case EStatusPhase::Ended:
        return OutcomeLine(view, sys).Text(IsFailedOutcome(view.outcome));
    }
    return {};
}
} // namespace

SStatusText FormatStatus(const SStatusView& view, const FSystemText& systemText)
{
    SStatusText text = FormatPhase(view, systemText ? systemText : FSystemText(GetSystemErrorText));
    // Until the name has gone, the operator can still rename the file.
    const bool bBeforeAnnounced = view.ePhase == EStatusPhase::Idle ||
                                  view.ePhase == EStatusPhase::Connecting ||
                                  view.ePhase == EStatusPhase::AwaitingGrant;
    if (bBeforeAnnounced && !view.strNameNote.empty() && !text.strShown.empty()) {
        const std::size_t nNoteName =
            view.strNoteName.empty() ? std::string::npos : view.strNameNote.rfind(view.strNoteName);
        if (text.nNameLen == 0 && nNoteName != std::string::npos) {
            text.nNameAt = text.strShown.size() + SEP.size() + nNoteName;
            text.nNameLen = view.strNoteName.size();
        }
        text.strShown += SEP + view.strNameNote;
        text.strAnnounced += SEP + view.strNameNote;
    }
    if (view.ePhase == EStatusPhase::Ended && !view.strHistoryNote.empty() && !text.strShown.empty()) {
        text.strShown += SEP + view.strHistoryNote;
        text.strAnnounced += SEP + view.strHistoryNote;
    }
    return text;
}

QString FitStatusLine(const SStatusText& text, int nWidth, const std::function<int(const QString&)>& measure)
{
    return FitStatusLine(text, [&](const QString& str) { return measure(str) <= nWidth; });
}

QString FitStatusLine(const SStatusText& text, const std::function<bool(const QString&)>& fits)
{
    const QString strAll = KitQStringFromUtf8(text.strShown);
    if (fits(strAll))
        return strAll;
    const std::string& str = text.strShown;
    const std::size_t nAt = std::min(text.nNameAt, str.size());
    const std::size_t nLen = std::min(text.nNameLen, str.size() - nAt);
    const QString strBefore = KitQStringFromUtf8(str.substr(0, nAt));
    const QString strName = KitQStringFromUtf8(str.substr(nAt, nLen));
    const QString strAfter = KitQStringFromUtf8(str.substr(nAt + nLen));

    QString strFit = strAll;
    if (strName.size() > MIN_NAME_KEPT) {
        const auto withName = [&](qsizetype nKeep) {
            return strBefore + KeepEnds(strName, nKeep) + strAfter;
        };
        const qsizetype nKeep =
            LargestFitting(MIN_NAME_KEPT, strName.size() - 1, [&](qsizetype n) { return fits(withName(n)); });
        if (nKeep >= MIN_NAME_KEPT)
            return withName(nKeep);
        strFit = withName(MIN_NAME_KEPT);
    }
    const auto cut = [&](qsizetype n) {
        // Never half a character, nor a space before the ellipsis.
        if (n > 0 && strFit[n - 1].isHighSurrogate())
            --n;
        return strFit.left(n).trimmed() + QChar(0x2026);
    };
    const qsizetype nKept = LargestFitting(0, strFit.size() - 1, [&](qsizetype n) { return fits(cut(n)); });
    return cut(std::max<qsizetype>(nKept, 0));
}

bool IsFailedOutcome(const STransferOutcome& outcome)
{
    switch (outcome.eKind) {
    case ETransferOutcome::None:
        return false;
    case ETransferOutcome::Rescued:
        // Rescued, but the MCU does not know that it should reboot.
        return outcome.eReboot == ERebootRequest::SendFailed;
    default:
        return true;
    }
}
