#include "app/ImageChecksum.h"

#include <QFileInfo>

#include "kit/UnicodeText.h"

namespace {
// How often the GUI thread looks at the digest being taken: often enough for
// a bar's worth of progress, and Send goes on at most this late after it.
constexpr std::chrono::milliseconds DIGEST_POLL{50};
// A name being typed or a flurry of drops settles first: no digest is begun
// for every name on the way, and a Send pressed at once needs none unless a
// checksum is published.
constexpr std::chrono::milliseconds DIGEST_SETTLE{300};

std::optional<SFileStamp> StampNow(const std::string& strPath)
{
    CFile file;
    if (!file.OpenReadShared(strPath))
        return std::nullopt;
    return file.GetStampAtOpen();
}

bool IsFile(const std::string& strPath)
{
    return !strPath.empty() && QFileInfo(KitQStringFromUtf8(strPath)).isFile();
}
} // namespace

CImageChecksum::CImageChecksum(QObject* pParent) : QObject(pParent)
{
    m_poll.setInterval(DIGEST_POLL);
    connect(&m_poll, &QTimer::timeout, this, &CImageChecksum::Poll);
    m_settle.setSingleShot(true);
    m_settle.setInterval(DIGEST_SETTLE);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        m_digester.Start(m_strPath);
        m_poll.start();
        emit changed();
    });
}

void CImageChecksum::Choose(const std::string& strPath)
{
    if (strPath == m_strPath && (m_settle.isActive() || m_digester.IsTaking() || !m_strSha256.empty())) {
        // The same file: unless it changed since, what is known of it stays.
        if (m_settle.isActive() || m_digester.IsTaking() || StampNow(strPath) == m_stamp)
            return;
    }
    m_settle.stop();
    m_digester.Cancel();
    m_poll.stop();
    m_strPath = strPath;
    m_strSha256.clear();
    m_stamp = {};
    m_nShownDone = 0;
    m_published = {};
    if (IsFile(strPath)) {
        m_published = FindPublishedChecksum(strPath);
        m_settle.start();
    }
    emit changed();
}

bool CImageChecksum::TakeResult()
{
    const CFileDigester::EState eState = m_digester.GetState();
    if (eState != CFileDigester::EState::Done && eState != CFileDigester::EState::Failed)
        return false;
    m_poll.stop();
    const CFileDigester::SResult result = m_digester.GetResult();
    // Done or failed, the digester is spent: Idle again, so that it is not
    // taken a second time.
    m_digester.Cancel();
    m_nDigestError = result.nError;
    if (result.strPath == m_strPath && result.nError == 0) {
        m_strSha256 = result.strSha256;
        m_stamp = result.stamp;
    }
    return true;
}

void CImageChecksum::Poll()
{
    if (!TakeResult()) {
        // Told only when the shown percent or the wait for the file moves.
        const std::uint64_t nSize = m_digester.GetSize();
        const std::uint64_t nShown = m_digester.GetState() == CFileDigester::EState::Held
                                         ? ~0ull
                                         : (nSize ? m_digester.GetDone() * 100 / nSize : 0);
        if (nShown != m_nShownDone) {
            m_nShownDone = nShown;
            emit changed();
        }
        return;
    }
    if (!m_bSendWaits) {
        emit changed();
        return;
    }
    m_bSendWaits = false;
    const EGate eGate = Judge();
    emit changed();
    if (eGate == EGate::Go)
        emit sendMayGo();
    else
        emit sendRefused();
}

CImageChecksum::EGate CImageChecksum::Judge()
{
    m_refusal = {};
    if (m_strSha256.empty()) {
        m_refusal.strFrom = m_published.strSource;
        m_refusal.nError = m_nDigestError ? m_nDigestError : CFileDigester::DIGEST_FAILED;
        return EGate::Refuse;
    }
    if (!m_published.strUnreadable.empty()) {
        m_refusal = {m_strSha256, {}, m_published.strSource, m_published.strUnreadable, 0};
        return EGate::Refuse;
    }
    const SChecksumVerdict verdict = CheckPublished(m_published, m_strSha256);
    if (!verdict.bMatch) {
        m_refusal = {m_strSha256, verdict.strExpected, m_published.strSource, {}, 0};
        return EGate::Refuse;
    }
    m_strVerifiedBy = m_published.strSource;
    return EGate::Go;
}

CImageChecksum::EGate CImageChecksum::BeforeSend(const std::string& strPath)
{
    m_strVerifiedBy.clear();
    m_refusal = {};
    if (strPath != m_strPath)
        Choose(strPath);
    // A file that is not there is Send's own check to tell.
    if (!IsFile(strPath))
        return EGate::Go;
    // Looked at again: a sidecar may have come with the download since.
    m_published = FindPublishedChecksum(strPath);
    if (!m_published.IsPublished()) {
        // Nothing waits, and the digest lets go of the file Send opens now.
        m_settle.stop();
        m_digester.Cancel();
        m_poll.stop();
        emit changed();
        return EGate::Go;
    }
    TakeResult();
    if (!m_strSha256.empty()) {
        if (StampNow(strPath) == m_stamp)
            return Judge();
        m_strSha256.clear();
    }
    m_settle.stop();
    if (!m_digester.IsTaking()) {
        m_nShownDone = 0;
        m_digester.Start(strPath);
    }
    m_poll.start();
    m_bSendWaits = true;
    emit changed();
    return EGate::Wait;
}

void CImageChecksum::CancelWait()
{
    if (!m_bSendWaits)
        return;
    m_bSendWaits = false;
    m_settle.stop();
    m_digester.Cancel();
    m_poll.stop();
    emit changed();
}

void CImageChecksum::TransferSent(const std::string& strPath, const std::string& strSha256,
                                  std::uint64_t nSize)
{
    if (strPath != m_strPath || strSha256.empty() || !m_strSha256.empty() || m_bSendWaits)
        return;
    // The sender has let go of the file: as it is now, it must still be the
    // size that was sent for the digest to be its.
    const std::optional<SFileStamp> stamp = StampNow(strPath);
    if (!stamp || stamp->nSize != nSize)
        return;
    m_settle.stop();
    m_digester.Cancel();
    m_poll.stop();
    m_strSha256 = strSha256;
    m_stamp = *stamp;
    emit changed();
}

SImageDigestView CImageChecksum::View() const
{
    SImageDigestView view;
    view.strSha256 = m_strSha256;
    view.bTaking = m_digester.IsTaking();
    view.bHeld = m_digester.GetState() == CFileDigester::EState::Held;
    view.nDone = m_digester.GetDone();
    view.nSize = m_digester.GetSize();
    view.bSendWaits = m_bSendWaits;
    if (m_published.IsPublished()) {
        view.strPublishedFrom = m_published.strSource;
        if (!m_strSha256.empty())
            view.matches =
                m_published.strUnreadable.empty() && CheckPublished(m_published, m_strSha256).bMatch;
    }
    return view;
}
