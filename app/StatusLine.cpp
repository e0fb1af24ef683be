#include "app/StatusLine.h"

#include <climits>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include "app/TransferRecord.h"
#include "kit/UnicodeText.h"
#include "transfer/AnnouncedName.h"
#include "transfer/RescueClientSocket.h"

namespace {
// Room between the failure's sign and the status line's text.
constexpr int STATUS_MARK_GAP = 4;

SStatusView FileOrOutcomeView(const SStatusSource& source)
{
    const SLastTransfer& last = *source.pLast;
    SStatusView view;
    view.strAddress = last.strAddress;
    view.strFileName = last.strFile;
    if (source.bShowOutcome && last.HasEnded()) {
        view.ePhase = EStatusPhase::Ended;
        view.outcome = last.outcome;
        view.progress = last.progress;
        view.strHistoryNote = source.strHistoryNote;
        return view;
    }
    view.strFileName = source.strNameBox;
    const QFileInfo file(KitQStringFromUtf8(view.strFileName));
    if (file.isFile())
        view.nIdleSize = static_cast<std::uint64_t>(file.size());
    else if (!source.bNameTyped && !view.strFileName.empty() && !file.exists())
        view.bIdleMissing = true;
    view.digest = source.digest;
    return view;
}

SStatusView RunningView(const SStatusSource& source)
{
    const CRescueClientSocket& socket = *source.pActive;
    SStatusView view;
    view.strAddress = source.pLast->strAddress;
    view.strFileName = source.pLast->strFile;
    view.progress = socket.GetProgress();
    ShowRunningTransfer(view, socket.GetPhase(), socket.GetPhaseEntered(), socket.GetVerdict(),
                        view.progress.tTaken, source.advice);
    if (view.ePhase == EStatusPhase::VerdictReceived) {
        view.outcome.tStarted = socket.GetOutcome().tStarted;
        view.outcome.tEnded = source.pLast->tVerdict;
    }
    return view;
}
} // namespace

SStatusView StatusViewOf(const SStatusSource& source)
{
    SStatusView view = source.pActive ? RunningView(source) : FileOrOutcomeView(source);
    // Names the system's code page cannot hold reach the MCU changed.
    const SAnnouncedName name = AnnouncedName(view.strFileName);
    view.strNameNote = AnnouncedNameNote(name);
    view.strNoteName = name.strShown;
    return view;
}

CStatusLine::CStatusLine(QLabel* pTemplate) : QLabel(pTemplate->parentWidget()), m_pMark(new QLabel(this))
{
    setTextFormat(Qt::PlainText);
    setAlignment(pTemplate->alignment());
    setWordWrap(pTemplate->wordWrap());
    setFont(pTemplate->font());
    m_rcLine = pTemplate->geometry();
    setGeometry(m_rcLine);
    stackUnder(pTemplate);
    delete pTemplate;
    // A failure is marked by a sign beside the text, never by colour alone.
    const int nMark = fontMetrics().height();
    m_pMark->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(nMark, nMark));
    m_pMark->setGeometry(0, 0, nMark, nMark);
    m_pMark->setAccessibleName(QCoreApplication::translate("CRescueClientDlg", "Failed"));
    m_pMark->hide();
}

void CStatusLine::Show(const SStatusText& text)
{
    const int nLeft = text.bFailed ? m_pMark->width() + STATUS_MARK_GAP : 0;
    m_pMark->setVisible(text.bFailed);
    if (contentsMargins().left() != nLeft)
        setContentsMargins(nLeft, 0, 0, 0);
    // Wrapped as the label draws it: at spaces, and within a word too long
    // for a line.
    const QFontMetrics fm(font());
    const int nWidth = m_rcLine.width() - nLeft;
    const auto heightOf = [&fm, nWidth](const QString& str) {
        return fm.boundingRect(QRect(0, 0, nWidth, INT_MAX), Qt::TextWordWrap, str).height();
    };
    const int nOneLine = heightOf(QStringLiteral("X"));
    const int nTwoLines = heightOf(QStringLiteral("X\nX"));
    const QString strFitted = FitStatusLine(
        text, [&heightOf, nTwoLines](const QString& str) { return heightOf(str) <= nTwoLines; });
    // Upward, so that the line next to the bar stays where it was.
    QRect rcRoom = m_rcLine;
    if (heightOf(strFitted) > nOneLine)
        rcRoom.setTop(m_rcLine.bottom() + 1 - std::max(m_rcLine.height(), nTwoLines));
    if (geometry() != rcRoom)
        setGeometry(rcRoom);
    setText(strFitted);
    // The whole text, however the line had to cut it, for the pointer and for
    // assistive technology, which reads the description on request.
    const QString strShown = KitQStringFromUtf8(text.strShown);
    const QString strAnnounced = KitQStringFromUtf8(text.strAnnounced);
    const QString strWhole = strShown.isEmpty() ? strAnnounced : strShown;
    if (toolTip() != strShown)
        setToolTip(strShown);
    if (accessibleDescription() != strWhole)
        setAccessibleDescription(strWhole);
    // Assistive technology hears of phases and outcomes, never of the running
    // counters: with a name of its own, the label's text changes stay silent.
    if (accessibleName() != strAnnounced)
        setAccessibleName(strAnnounced);
}
