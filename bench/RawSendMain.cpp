// bench-raw-send: the baseline of the transfer benchmark. It streams a file to
// a receiver in plain 64 KiB writes with no protocol at all, through the same
// non-blocking socket class and the same back-off as the client's sender, so
// what rescue-send loses against it is the cost of the rescue path itself.
//
//   bench-raw-send FILE PORT [ADDRESS]
//
// Connects to ADDRESS:PORT (127.0.0.1 when not given), prints "connected" once connected and
// "sent bytes=N" once the last byte is with the kernel, then closes. Exit 0, or
// 1 with the reason on stderr.

#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/BenchCommon.h"
#include "kit/AsyncSocket.h"
#include "kit/ErrorText.h"
#include "kit/File.h"

namespace {
constexpr std::size_t WRITE_SIZE = 64 * 1024;
constexpr int SEND_PAUSE_MS = 5;

class CRawSender : public CAsyncSocket
{
public:
    explicit CRawSender(CFile& file) : m_file(file) {}

    int GetExitCode() const { return m_nExit; }

    void OnConnect(int nErrorCode) override
    {
        if (nErrorCode != 0)
            return Fail("cannot connect: " + GetSystemErrorText(nErrorCode));
        PrintLine("connected");
        std::vector<std::uint8_t> buf(WRITE_SIZE);
        std::uint64_t nTotal = 0;
        for (;;) {
            const std::int64_t nRead = m_file.Read(buf.data(), buf.size());
            if (nRead < 0)
                return Fail("cannot read the file: " + GetSystemErrorText(m_file.GetLastError()));
            if (nRead == 0)
                break;
            if (!SendAll(buf.data(), static_cast<std::size_t>(nRead)))
                return Fail("cannot send: " + GetSystemErrorText(GetLastError()));
            nTotal += static_cast<std::uint64_t>(nRead);
        }
        // Closing hands the rest of the kernel's buffer to the receiver, which
        // reports the end once it has read the last byte.
        Close();
        PrintLine("sent bytes=" + std::to_string(nTotal));
        m_nExit = 0;
        QCoreApplication::exit(0);
    }

private:
    bool SendAll(const std::uint8_t* pBuf, std::size_t nLen)
    {
        while (nLen > 0) {
            const int nSent = Send(pBuf, static_cast<int>(nLen));
            if (nSent > 0) {
                pBuf += nSent;
                nLen -= static_cast<std::size_t>(nSent);
            } else if (GetLastError() == WSAEWOULDBLOCK) {
                WaitWritable(SEND_PAUSE_MS);
            } else {
                return false;
            }
        }
        return true;
    }

    void Fail(const std::string& strWhy)
    {
        std::fprintf(stderr, "bench-raw-send: %s\n", strWhy.c_str());
        Close();
        QCoreApplication::exit(1);
    }

    CFile& m_file;
    int m_nExit = 1;
};
} // namespace

int main(int argc, char** argv)
{
    UINT nPort = 0;
    if (argc < 3 || argc > 4 || !ParsePort(argv[2], nPort)) {
        std::fprintf(stderr, "usage: bench-raw-send FILE PORT [ADDRESS] (PORT from 1 to 65535)\n");
        return 64;
    }
    QCoreApplication app(argc, argv);

    CFile file;
    if (!file.OpenReadExclusive(argv[1])) {
        std::fprintf(stderr, "bench-raw-send: cannot open the file %s: %s\n", argv[1],
                     GetSystemErrorText(file.GetLastError()).c_str());
        return 1;
    }
    CRawSender sender(file);
    if (!sender.Create()) {
        std::fprintf(stderr, "bench-raw-send: cannot create a socket: %s\n",
                     GetSystemErrorText(CAsyncSocket::GetLastError()).c_str());
        return 1;
    }
    if (!sender.Connect(argc == 4 ? argv[3] : "127.0.0.1", nPort) &&
        CAsyncSocket::GetLastError() != WSAEWOULDBLOCK) {
        std::fprintf(stderr, "bench-raw-send: cannot connect: %s\n",
                     GetSystemErrorText(CAsyncSocket::GetLastError()).c_str());
        return 1;
    }
    app.exec();
    return sender.GetExitCode();
}
