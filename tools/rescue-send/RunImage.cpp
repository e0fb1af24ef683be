#include "RunImage.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "kit/ErrorText.h"
#include "kit/KitTypes.h"
#include "kit/Sha256.h"
#include "kit/StdStreams.h"

namespace {
// A holder is looked for this often while the run waits: a person's edit or
// another tool's run ends on no signal the tool could wait for.
constexpr std::chrono::milliseconds LOCK_RETRY{50};
// The digest's reads: large enough that their count does not matter beside
// the hashing (the fault tests count on a 1 MiB image being one read).
constexpr std::size_t DIGEST_BLOCK = 1u << 20;
// Sha256Of's own error: the system would not compute the digest.
constexpr int DIGEST_FAILED = -1;

std::string CannotOpen(const SSendOptions& options, int nError, const SFileHolder& holder)
{
    std::string strWhy = "Cannot open the file " + options.strFile + " (" + GetSystemErrorText(nError) + ")";
    if (const std::string strHolder = HolderText(holder); !strHolder.empty())
        strWhy += ": " + strHolder;
    return strWhy;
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

std::string ImageChangedText(const std::string& strFile)
{
    return "The file " + strFile + " changed during the run (image-changed); no end message was sent.";
}

std::string HolderText(const SFileHolder& holder)
{
    if (holder.nPid <= 0)
        return {};
    return "held by " + (holder.strName.empty() ? std::string("a process") : holder.strName) + " (pid " +
           std::to_string(holder.nPid) + ")";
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
            result.nExit = EXIT_FILE;
            result.eReason = ESendReason::FileOpenFailed;
            result.strWhy = CannotOpen(options, nError, holder);
            return result;
        }
        if (!bSaidWaiting && !options.bQuiet) {
            const std::string strHolder = HolderText(holder);
            KitPrintStd(EStdStream::Err, "rescue-send: %s is in use%s%s; waiting up to %s s for it\n",
                        options.strFile.c_str(), strHolder.empty() ? "" : ", ", strHolder.c_str(),
                        options.waitLock.strText.c_str());
            // Said now, not at exit: a stream to a pipe may hold it back on Windows.
            std::fflush(stderr);
        }
        bSaidWaiting = true;
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    if (image.GetLength() == 0 && !options.bAllowEmpty) {
        result.nExit = EXIT_FILE;
        result.eReason = ESendReason::FileOpenFailed;
        result.strWhy = "The file " + options.strFile +
                        " is empty; an MCU would take 0 bytes as a complete image (--allow-empty sends it)";
        return result;
    }
    int nError = 0;
    result.strSha256 = Sha256Of(image, nError);
    if (nError == ERROR_FILE_CHANGED) {
        result.nExit = EXIT_IMAGE_CHANGED;
        result.eReason = ESendReason::ImageChanged;
        result.strWhy = ImageChangedText(options.strFile);
    } else if (nError == DIGEST_FAILED) {
        result.nExit = EXIT_FILE;
        result.eReason = ESendReason::FileReadFailed;
        result.strWhy =
            "Cannot take the SHA-256 of the file " + options.strFile + ": the system's hash failed";
    } else if (nError != 0) {
        result.nExit = EXIT_FILE;
        result.eReason = ESendReason::FileReadFailed;
        result.strWhy = "Cannot read the file " + options.strFile + ": " + GetSystemErrorText(nError);
    }
    return result;
}
