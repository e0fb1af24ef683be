#include "RunImage.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QtGlobal>

#include "kit/ErrorText.h"
#include "kit/KitTypes.h"
#include "kit/Sha256.h"
#include "kit/StdStreams.h"
#include "kit/Translation.h"

namespace {
// A holder is looked for this often while the run waits: a person's edit or
// another tool's run ends on no signal the tool could wait for.
constexpr std::chrono::milliseconds LOCK_RETRY{50};
// The digest's reads: large enough that their count does not matter beside
// the hashing (the fault tests count on a 1 MiB image being one read).
constexpr std::size_t DIGEST_BLOCK = 1u << 20;
// Sha256Of's own error: the system would not compute the digest.
constexpr int DIGEST_FAILED = -1;

SSendText CannotOpen(const SSendOptions& options, int nError, const SFileHolder& holder)
{
    const SSendText holderText = HolderText(holder);
    if (holderText.strEnglish.empty())
        return SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot open the file %1 (%2)"),
                        {options.strFile, GetSystemErrorText(nError)});
    SSendText why = SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot open the file %1 (%2): %3"),
                             {options.strFile, GetSystemErrorText(nError), holderText.strEnglish});
    why.strHuman = KitSay(KitTranslate("RescueSend", "Cannot open the file %1 (%2): %3"),
                          {options.strFile, GetSystemErrorText(nError), holderText.strHuman});
    return why;
}

// The image's bytes up to its size at open; "" with nError set when it could
// not be read, or with ERROR_FILE_CHANGED when it came up short.
std::string Sha256Of(const CFile& image, int& nError)
{
    CSha256 hash;
    const auto pBlock = std::make_unique_for_overwrite<char[]>(DIGEST_BLOCK);
    const std::uint64_t nSize = image.GetLength();
    for (std::uint64_t nPos = 0; nPos < nSize;) {
        const auto nAsk = static_cast<std::size_t>(std::min<std::uint64_t>(DIGEST_BLOCK, nSize - nPos));
        std::size_t nRead = 0;
        if ((nError = image.ReadAt(nPos, pBlock.get(), nAsk, nRead)) != 0)
            return {};
        if (nRead == 0) {
            nError = ERROR_FILE_CHANGED;
            return {};
        }
        hash.Add(pBlock.get(), nRead);
        nPos += nRead;
    }
    std::string strDigest = hash.HexDigest();
    nError = strDigest.empty() ? DIGEST_FAILED : 0;
    return strDigest;
}
} // namespace

SSendText ImageChangedText(const std::string& strFile)
{
    return SendText(
        QT_TRANSLATE_NOOP("RescueSend",
                          "The file %1 changed during the run (image-changed); no end message was sent."),
        {strFile});
}

SSendText HolderText(const SFileHolder& holder)
{
    if (holder.nPid <= 0)
        return {};
    if (holder.strName.empty())
        return SendText(QT_TRANSLATE_NOOP("RescueSend", "held by a process (pid %1)"),
                        {std::to_string(holder.nPid)});
    return SendText(QT_TRANSLATE_NOOP("RescueSend", "held by %1 (pid %2)"),
                    {holder.strName, std::to_string(holder.nPid)});
}

SRunImageOpen OpenRunImage(const SSendOptions& options, CFile& image)
{
    SRunImageOpen result;
    const auto tGiveUp = std::chrono::steady_clock::now() + options.waitLock.duration;
    bool bSaidWaiting = false;
    while (!image.OpenReadShared(options.strFile)) {
        const int nError = image.GetLastError();
        const SFileHolder holder =
            nError == ERROR_SHARING_VIOLATION ? CFile::FindHolder(options.strFile) : SFileHolder{};
        if (nError != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= tGiveUp) {
            result.eReason = ESendReason::FileOpenFailed;
            result.why = CannotOpen(options, nError, holder);
            return result;
        }
        if (!bSaidWaiting && !options.bQuiet) {
            const std::string strHolder = HolderText(holder).strHuman;
            const std::string strLine =
                strHolder.empty()
                    ? KitSay(KitTranslate("RescueSend", "%1 is in use; waiting up to %2 s for it"),
                             {options.strFile, options.waitLock.strText})
                    : KitSay(KitTranslate("RescueSend", "%1 is in use, %2; waiting up to %3 s for it"),
                             {options.strFile, strHolder, options.waitLock.strText});
            KitPrintStd(EStdStream::Err, "rescue-send: %s\n", strLine.c_str());
            // Said now, not at exit: a stream to a pipe may hold it back on Windows.
            std::fflush(stderr);
        }
        bSaidWaiting = true;
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    if (image.GetLength() == 0 && !options.bAllowEmpty) {
        result.eReason = ESendReason::FileOpenFailed;
        result.why =
            SendText(QT_TRANSLATE_NOOP("RescueSend", "The file %1 is empty; an MCU would take 0 bytes "
                                                     "as a complete image (--allow-empty sends it)"),
                     {options.strFile});
        return result;
    }
    int nError = 0;
    result.strSha256 = Sha256Of(image, nError);
    if (nError == ERROR_FILE_CHANGED) {
        result.eReason = ESendReason::ImageChanged;
        result.why = ImageChangedText(options.strFile);
    } else if (nError == DIGEST_FAILED) {
        result.eReason = ESendReason::FileReadFailed;
        result.why =
            SendText(QT_TRANSLATE_NOOP("RescueSend",
                                       "Cannot take the SHA-256 of the file %1: the system's hash failed"),
                     {options.strFile});
    } else if (nError != 0) {
        result.eReason = ESendReason::FileReadFailed;
        result.why = SendText(QT_TRANSLATE_NOOP("RescueSend", "Cannot read the file %1: %2"),
                              {options.strFile, GetSystemErrorText(nError)});
    }
    return result;
}
