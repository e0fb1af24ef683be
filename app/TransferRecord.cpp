#include "app/TransferRecord.h"

#include <utility>

#include <QCoreApplication>

#include "Version.h"
#include "app/StatusText.h"
#include "kit/ErrorText.h"
#include "kit/UnicodeText.h"
#include "resources/Resource.h"
#include "transfer/Units.h"

namespace {
// The details are the main dialog's texts, translated in its context.
std::string Tr(const char* pszSource)
{
    return KitUtf8FromQString(QCoreApplication::translate("CRescueClientDlg", pszSource));
}
QString TrQ(const char* pszSource)
{
    return QCoreApplication::translate("CRescueClientDlg", pszSource);
}
} // namespace

QDateTime LocalTimeWithOffset(std::chrono::system_clock::time_point time)
{
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nMs);
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

void TakeSentDigest(SLastTransfer& last, const CRescueClientSocket& socket, bool bSenderEnded)
{
    if (!std::exchange(last.bSentPending, false))
        return;
    last.sent = bSenderEnded ? socket.GetSentDigest() : std::nullopt;
}

namespace {
std::string SentDigestText(const SLastTransfer& last)
{
    if (!last.HasEnded() || last.bSentPending)
        return Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "pending (the transfer is still running)"));
    if (!last.sent)
        return "-";
    if (last.sent->nBytes < last.progress.nFileSize)
        return KitUtf8FromQString(
            TrQ(QT_TRANSLATE_NOOP("CRescueClientDlg", "%1 (of the part sent: %2 of %3 bytes)"))
                .arg(KitQStringFromUtf8(last.sent->strSha256))
                .arg(static_cast<qulonglong>(last.sent->nBytes))
                .arg(static_cast<qulonglong>(last.progress.nFileSize)));
    return last.sent->strSha256;
}
} // namespace

std::string TransferDetails(const SLastTransfer& last)
{
    const STransferOutcome& outcome = last.outcome;
    const STransferProgress& progress = last.progress;
    SStatusView view;
    view.ePhase = last.HasEnded() ? EStatusPhase::Ended : EStatusPhase::Idle;
    view.strAddress = last.strAddress;
    view.strFileName = last.strFile;
    view.outcome = outcome;
    view.progress = progress;

    // Labels in the operator's language; the outcome's name in brackets stays
    // as the tools print it, for whoever the details are sent to.
    std::string str =
        std::string(APP_TITLE) + ": " + Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "transfer details")) + "\n";
    const bool bStarted = outcome.tStarted.time_since_epoch().count() != 0;
    if (bStarted)
        str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Date:")) + " " +
               LocalTimeWithOffset(outcome.tStarted).toString(Qt::ISODate).toStdString() + "\n";
    str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Program version:")) + " rescue-client " +
           RESCUE_VERSION + "\n";
    str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "MCU address:")) + " " + last.strAddress + "\n";
    str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Packet file:")) + " " + last.strFile + "\n";
    const std::uint64_t nSize = progress.nFileSize;
    str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Size:")) + " " +
           (nSize ? KitUtf8FromQString(TrQ(QT_TRANSLATE_NOOP("CRescueClientDlg", "%1 (%2 bytes)"))
                                           .arg(KitQStringFromUtf8(FormatSize(nSize)))
                                           .arg(static_cast<qulonglong>(nSize)))
                  : std::string("-")) +
           "\n";
    str += "SHA-256: " + SentDigestText(last) + "\n";
    if (!last.strVerifiedBy.empty())
        str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Checksum:")) + " " +
               KitUtf8FromQString(
                   TrQ(QT_TRANSLATE_NOOP("CRescueClientDlg", "matches the published checksum (%1)"))
                       .arg(KitQStringFromUtf8(last.strVerifiedBy))) +
               "\n";
    str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Outcome:")) + " " +
           (view.ePhase == EStatusPhase::Ended ? FormatStatus(view).strShown
                                               : Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "still running"))) +
           " [" + TransferOutcomeName(outcome.eKind) + "]\n";
    if (bStarted)
        str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Started:")) + " " + FormatClock(outcome.tStarted) +
               "\n";
    if (last.HasEnded())
        str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Ended:")) + " " + FormatClock(outcome.tEnded) + "\n";
    if (const double dRate = progress.AverageRate(); dRate > 0) {
        // What the MCU took, where the system can tell; else what went out.
        QString strRate = TrQ(QT_TRANSLATE_NOOP("CRescueClientDlg", "%1 (%2 bytes sent)"));
        if (progress.IsAckKnown())
            strRate = TrQ(QT_TRANSLATE_NOOP("CRescueClientDlg", "%1 (%2 bytes taken by the MCU)"));
        str += Tr(QT_TRANSLATE_NOOP("CRescueClientDlg", "Average rate:")) + " " +
               KitUtf8FromQString(strRate.arg(KitQStringFromUtf8(FormatRate(dRate)))
                                      .arg(static_cast<qulonglong>(progress.Taken()))) +
               "\n";
    }
    return str;
}

SHistoryEntry HistoryEntry(const SLastTransfer& last)
{
    const STransferOutcome& outcome = last.outcome;
    SHistoryEntry entry;
    entry.tWhen = LocalTimeWithOffset(outcome.tStarted);
    entry.strVersion = RESCUE_VERSION;
    entry.strAddress = last.strAddress;
    entry.strFile = last.strFile;
    // The size at open once the transfer has opened the file; before, as Send found it.
    entry.nSize = last.progress.nFileSize ? last.progress.nFileSize : last.nCheckedSize;
    if (last.sent) {
        entry.strSha256 = last.sent->strSha256;
        entry.nHashed = last.sent->nBytes;
    }
    entry.strVerifiedBy = last.strVerifiedBy;
    entry.strOutcome = TransferOutcomeName(outcome.eKind);
    entry.nCode = outcome.nCode;
    entry.strText = outcome.strText;
    entry.strReboot = RebootRequestName(outcome.eReboot);
    entry.dSeconds = std::chrono::duration<double>(outcome.tEnded - outcome.tStarted).count();
    entry.dRate = last.progress.AverageRate();
    return entry;
}

namespace {
// The sender's end follows the transfer's within milliseconds (its stop flag
// is set and its socket shut down by then).
constexpr std::chrono::milliseconds RECORD_POLL{10};
} // namespace

CTransferRecorder::CTransferRecorder(const QString& strHistoryPath, SLastTransfer& last,
                                     std::function<void(bool)> onRecorded)
    : m_history(strHistoryPath), m_last(last), m_onRecorded(std::move(onRecorded))
{
    m_poll.setInterval(RECORD_POLL);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        if (m_pSocket->HasSenderEnded())
            Record(true);
    });
}

void CTransferRecorder::Await(const CRescueClientSocket* pSocket)
{
    m_pSocket = pSocket;
    m_poll.start();
}

void CTransferRecorder::Flush(bool bSenderEnded)
{
    if (m_pSocket)
        Record(bSenderEnded);
}

void CTransferRecorder::Record(bool bWithDigest)
{
    TakeSentDigest(m_last, *m_pSocket, bWithDigest);
    m_pSocket = nullptr;
    m_poll.stop();
    if (m_history.Append(HistoryEntry(m_last))) {
        m_onRecorded(true);
        return;
    }
    if (m_bFailureTold)
        return;
    m_bFailureTold = true;
    m_strNote = KitUtf8FromQString(
        QCoreApplication::translate("CRescueClientDlg", "The rescue history could not be written (%1)")
            .arg(KitQStringFromUtf8(KitAsClause(KitUtf8FromQString(m_history.GetLastError())))));
    m_onRecorded(false);
}
