#pragma once
// The chosen packet file's SHA-256, taken in the background once a file is
// chosen, and the checksum published beside it: what the idle status line
// shows, and the check Send waits for before it connects. The GUI thread
// never hashes; it looks at the digester on a timer and is told of each
// change. The digester lets go of the file before Send opens it exclusively:
// Send either waits for the digest to be done or cancels it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/StatusText.h"
#include "transfer/FileDigester.h"
#include "transfer/PublishedChecksum.h"

class CImageChecksum : public QObject
{
    Q_OBJECT
public:
    explicit CImageChecksum(QObject* pParent = nullptr);

    // A file is chosen (or its name edited): its digest is taken unless it is
    // the one already known. "" forgets.
    void Choose(const std::string& strPath);

    enum class EGate
    {
        Go,   // nothing is published, or it matches: connect
        Wait, // a checksum is published and the digest is still being taken; sendMayGo or sendRefused follows
        Refuse, // the digest differs from what is published: see GetRefusal
    };
    // Send is pressed for strPath. Without a published checksum nothing waits:
    // a digest still being taken is cancelled, so that the file is free.
    EGate BeforeSend(const std::string& strPath);
    // Stop transfer or Close while Send waits: the digest is cancelled too.
    void CancelWait();
    bool IsSendWaiting() const { return m_bSendWaits; }

    // The transfer of strPath sent its whole file (nSize bytes) with this digest:
    // a digest still waiting for the file to be let go takes it instead.
    void TransferSent(const std::string& strPath, const std::string& strSha256, std::uint64_t nSize);

    SImageDigestView View() const;
    // The digest of the chosen file, once taken: for "Copy SHA-256".
    std::string GetSha256() const { return m_strSha256; }
    const std::string& GetPath() const { return m_strPath; }
    // What vouched for the file of the last Send that passed the check; ""
    // when nothing was published for it.
    const std::string& GetVerifiedBy() const { return m_strVerifiedBy; }
    // The last refusal: the file's digest, the differing published one, and who published it.
    struct SRefusal
    {
        std::string strActual;
        std::string strExpected; // "" for a checksum file that holds none
        std::string strFrom;
        std::string strUnreadable; // the path of a checksum file that could not vouch
        int nError = 0;            // the digest could not be taken: the system's error
    };
    const SRefusal& GetRefusal() const { return m_refusal; }

signals:
    // The view changed: the status line shows it again.
    void changed();
    // The digest Send waited for is done and matches: Send goes on.
    void sendMayGo();
    // It does not match, or could not be taken: Send is refused.
    void sendRefused();

private:
    void Poll();
    // A digest done or failed is taken over from the digester; false while it runs.
    bool TakeResult();
    EGate Judge();

    CFileDigester m_digester;
    QTimer m_poll;
    QTimer m_settle; // from a choice to the start of its digest
    std::string m_strPath;
    SPublishedChecksum m_published;
    std::string m_strSha256; // of m_strPath as its stamp m_stamp was
    SFileStamp m_stamp;
    std::uint64_t m_nShownDone = 0;
    int m_nDigestError = 0;
    bool m_bSendWaits = false;
    std::string m_strVerifiedBy;
    SRefusal m_refusal;
};
