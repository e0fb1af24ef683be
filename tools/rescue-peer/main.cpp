// rescue-peer: a simulated Zentro MCU in rescue mode. It serves the rescue
// protocol on loopback for people trying the client out and for the tests, and
// can misbehave on cue so that every path of the client can be reached.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "kit/ErrorText.h"
#include "kit/PeerHost.h"
#include "kit/Terminal.h"
#include "transfer/PeerFileSink.h"
#include "transfer/PeerSession.h"

namespace {
constexpr int EXIT_USAGE = 64;
constexpr int DRIP_PAUSE_MS = 2;
constexpr unsigned MAX_BAD_LENGTH = 0xFFFF;

// Tests and scripts read these lines as they come, so each is flushed at once.
void PrintLine(std::FILE* pStream, const std::string& strLine)
{
    std::fwrite(strLine.data(), 1, strLine.size(), pStream);
    std::fputc('\n', pStream);
    std::fflush(pStream);
}

struct SConfig
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 nPort = 7777;
    std::string strSaveDir;
    bool bOnce = false;
    bool bDrip = false;
    bool bJoin = false;
    bool bRawDiscard = false;
    SPeerOptions peer;
};

// ---------------------------------------------------------------------------
// Command line

template <class T> std::string ParseNumber(std::string_view strValue, T nMax, T& nOut)
{
    T n{};
    const auto [pEnd, ec] = std::from_chars(strValue.data(), strValue.data() + strValue.size(), n);
    if (ec != std::errc() || pEnd != strValue.data() + strValue.size() || strValue.empty() || n > nMax)
        return "expects a number from 0 to " + std::to_string(nMax) + ", got '" + std::string(strValue) + "'";
    nOut = n;
    return {};
}

template <class T, class U> std::string ParseInto(std::string_view strValue, T nMax, U& out)
{
    T n{};
    std::string strWhy = ParseNumber(strValue, nMax, n);
    if (strWhy.empty())
        out = static_cast<U>(n);
    return strWhy;
}

std::string ParseHex(std::string_view strValue, std::vector<std::uint8_t>& out)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < strValue.size(); i += 2) {
        const int nHigh = digit(strValue[i]), nLow = digit(strValue[i + 1]);
        if (nHigh < 0 || nLow < 0)
            break;
        bytes.push_back(static_cast<std::uint8_t>(nHigh << 4 | nLow));
    }
    if (strValue.empty() || bytes.size() * 2 != strValue.size())
        return "expects an even number of hex digits such as 0300000402, got '" + std::string(strValue) + "'";
    out = std::move(bytes);
    return {};
}

std::string ParseListen(std::string_view strValue, SConfig& config)
{
    const std::string strError =
        "expects ADDR:PORT with an IPv4 address, such as 127.0.0.1:7777, got '" + std::string(strValue) + "'";
    const auto nColon = strValue.rfind(':');
    if (nColon == std::string_view::npos)
        return strError;
    QHostAddress address;
    if (!address.setAddress(QString::fromUtf8(strValue.data(), static_cast<qsizetype>(nColon))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return strError;
    if (!ParseInto(strValue.substr(nColon + 1), 65535u, config.nPort).empty())
        return strError;
    config.address = address;
    return {};
}

struct SOption
{
    const char* pszName;
    const char* pszValue; // nullptr for a flag
    const char* pszHelp;
    std::function<std::string(SConfig&, std::string_view)> apply;
};

const std::vector<SOption>& Options()
{
    using P = SPeerOptions;
    auto flag = [](bool P::*pMember) {
        return [pMember](SConfig& c, std::string_view) {
            c.peer.*pMember = true;
            return std::string();
        };
    };
    auto bytes = [](std::optional<std::uint64_t> P::*pMember) {
        return
            [pMember](SConfig& c, std::string_view v) { return ParseInto(v, UINT64_MAX, c.peer.*pMember); };
    };
    static const std::vector<SOption> s_options = {
        {"--listen", "ADDR:PORT", "listen there (default 127.0.0.1:7777; port 0 picks a free port)",
         [](SConfig& c, std::string_view v) { return ParseListen(v, c); }},
        {"--channel", "N", "grant value sent for each start request (default 5); its low byte is the channel",
         [](SConfig& c, std::string_view v) { return ParseInto(v, UINT32_MAX, c.peer.nGrantValue); }},
        {"--status", "N", "status of the result sent after MSG_END (default 0)",
         [](SConfig& c, std::string_view v) { return ParseInto(v, 255u, c.peer.nStatus); }},
        {"--once", nullptr, "serve one connection, then exit 0",
         [](SConfig& c, std::string_view) {
             c.bOnce = true;
             return std::string();
         }},
        {"--save", "DIR", "store each received packet file in DIR under its announced name",
         [](SConfig& c, std::string_view v) {
             c.strSaveDir = v;
             return std::string();
         }},
        {"--discard", nullptr, "neither hash nor store the payload (for benchmarks)", flag(&P::bDiscard)},
        {"--raw-discard", nullptr,
         "count the bytes received without parsing or answering them: the raw TCP receiver that "
         "benchmarks compare with --discard",
         [](SConfig& c, std::string_view) {
             c.bRawDiscard = true;
             return std::string();
         }},
        {"--trace", nullptr, "print one line for every message received", flag(&P::bTrace)},
        {"--grant-255-first", nullptr, "send a grant of 255 (no channel) before the real grant",
         flag(&P::bGrant255First)},
        {"--no-grant", nullptr, "never send a grant", flag(&P::bNoGrant)},
        {"--result-before-grant", nullptr,
         "send a result right after the start request, before the grant (the result after MSG_END "
         "still follows; add --no-grant for no grant at all)",
         flag(&P::bResultBeforeGrant)},
        {"--result-channel", "N", "name channel N in the result instead of the granted one",
         [](SConfig& c, std::string_view v) { return ParseInto(v, 255u, c.peer.resultChannel); }},
        {"--second-grant", "N", "send another grant of value N straight after the real grant",
         [](SConfig& c, std::string_view v) { return ParseInto(v, UINT32_MAX, c.peer.secondGrant); }},
        {"--drip", nullptr, "write every reply one byte at a time, 2 ms apart", nullptr},
        {"--join", nullptr, "write all replies that are ready at one moment in one write", nullptr},
        {"--bad-header", nullptr, "send a grant with TPKT version 4 before the grant", flag(&P::bBadHeader)},
        {"--bad-length", "N",
         "send a TPKT header with length field N (then N-4 zero bytes if N > 4) before the grant",
         [](SConfig& c, std::string_view v) { return ParseInto(v, MAX_BAD_LENGTH, c.peer.badLength); }},
        {"--short-grant", nullptr, "send a grant of 8 bytes instead of 9, instead of the real grant",
         flag(&P::bShortGrant)},
        {"--short-result", nullptr, "send a result of 6 bytes instead of 7 (no status byte)",
         flag(&P::bShortResult)},
        {"--send-before-grant", "HEX", "write these raw bytes after the start request, before the grant",
         [](SConfig& c, std::string_view v) { return ParseHex(v, c.peer.beforeGrant); }},
        {"--close-after", "N", "close the connection once N payload bytes have arrived",
         bytes(&P::closeAfter)},
        {"--reset-after", "N", "reset the connection (TCP RST) once N payload bytes have arrived",
         bytes(&P::resetAfter)},
        {"--stop-reading-after", "N",
         "stop reading once N payload bytes have arrived, keeping the connection open",
         bytes(&P::stopReadingAfter)},
        {"--half-close", nullptr, "after MSG_END shut down the sending side and never send a result",
         flag(&P::bHalfClose)},
        {"--verdict-delay", "MS", "wait MS milliseconds after MSG_END before sending the result",
         [](SConfig& c, std::string_view v) { return ParseInto(v, 3600000, c.peer.nVerdictDelayMs); }},
        {"--version", nullptr, "print the version and exit", nullptr},
        {"--help", nullptr, "print this help and exit", nullptr},
    };
    return s_options;
}

std::string HelpText()
{
    std::string s =
        "Usage: rescue-peer [OPTION]...\n"
        "A simulated Zentro MCU in rescue mode. It grants each start request a channel,\n"
        "receives the packet file and answers MSG_END with a result. It serves several\n"
        "clients at once and prints one line per finished connection:\n"
        "  done peer=ADDR:PORT name=NAME bytes=N sha256=HEX status=S reboot=yes|no end=yes|no data=D\n"
        "(status and sha256 are - when no result was sent or with --discard; name bytes\n"
        "outside 0x21..0x7E and \\ \" = are written as \\xHH). Client errors go to stderr.\n\n"
        "Options:\n";
    constexpr std::size_t nIndent = 28, nWidth = 79;
    for (const auto& option : Options()) {
        std::string strLine = std::string("  ") + option.pszName;
        if (option.pszValue)
            strLine += std::string(" ") + option.pszValue;
        strLine.resize(std::max(strLine.size() + 2, nIndent), ' ');
        std::string_view strHelp = option.pszHelp;
        while (!strHelp.empty()) {
            std::size_t nTake = strHelp.size();
            if (strLine.size() + nTake > nWidth) {
                nTake = strHelp.rfind(' ', nWidth - strLine.size());
                if (nTake == std::string_view::npos)
                    nTake = strHelp.find(' ');
            }
            strLine += strHelp.substr(0, nTake);
            strHelp.remove_prefix(std::min(strHelp.size(), nTake + 1));
            s += strLine + "\n";
            strLine.assign(nIndent, ' ');
        }
    }
    s += "\nExit status: 0 when stopped by SIGTERM or SIGINT or after --once; 64 for bad\n"
         "usage; 1 when it cannot listen or cannot open the --save folder.";
    return s;
}

enum class EParse
{
    Run,
    Exit,
    Usage
};

EParse ParseArgs(const QStringList& args, SConfig& config, std::string& strError)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        std::string strArg = args[i].toStdString();
        std::optional<std::string> inlineValue;
        if (const auto nEq = strArg.find('='); strArg.rfind("--", 0) == 0 && nEq != std::string::npos) {
            inlineValue = strArg.substr(nEq + 1);
            strArg.resize(nEq);
        }
        const SOption* pOption = nullptr;
        for (const auto& option : Options())
            if (strArg == option.pszName)
                pOption = &option;
        if (!pOption) {
            strError =
                (strArg.rfind("--", 0) == 0 ? "unknown option '" : "unexpected argument '") + strArg + "'";
            return EParse::Usage;
        }
        if (strArg == "--help") {
            PrintLine(stdout, HelpText());
            return EParse::Exit;
        }
        if (strArg == "--version") {
            PrintLine(stdout, std::string("rescue-peer ") + RESCUE_VERSION);
            return EParse::Exit;
        }
        if (!pOption->pszValue && inlineValue) {
            strError = strArg + " takes no value";
            return EParse::Usage;
        }
        std::string strValue;
        if (pOption->pszValue) {
            if (inlineValue) {
                strValue = *inlineValue;
            } else if (i + 1 < args.size()) {
                strValue = args[++i].toStdString();
            } else {
                strError = strArg + " expects " + pOption->pszValue;
                return EParse::Usage;
            }
        }
        if (strArg == "--drip")
            config.bDrip = true;
        else if (strArg == "--join")
            config.bJoin = true;
        else if (std::string strWhy = pOption->apply(config, strValue); !strWhy.empty()) {
            strError = strArg + " " + strWhy;
            return EParse::Usage;
        }
    }
    if (config.peer.bDiscard && !config.strSaveDir.empty()) {
        strError = "--save and --discard exclude each other";
        return EParse::Usage;
    }
    if (config.bRawDiscard && !config.strSaveDir.empty()) {
        strError = "--save and --raw-discard exclude each other";
        return EParse::Usage;
    }
    return EParse::Run;
}

// ---------------------------------------------------------------------------
// One client connection: moves bytes between the socket and its session.

class CPeerConnection : public QObject
{
public:
    CPeerConnection(QTcpSocket* pSocket, const SConfig& config, const CSaveDir* pSaveDir,
                    std::function<void(CPeerConnection*)> onEnded)
        : m_pSocket(pSocket), m_config(config),
          m_pSink(pSaveDir ? std::make_unique<CPeerDirSink>(*pSaveDir) : nullptr),
          m_strPeer(pSocket->peerAddress().toString().toStdString() + ":" +
                    std::to_string(pSocket->peerPort())),
          m_session(config.peer, m_strPeer, m_pSink.get()), m_onEnded(std::move(onEnded))
    {
        m_pSocket->setParent(this);
        // Qt buffers no more than one chunk, so a connection that stops reading
        // really stops, and the client's sends back up into its own buffers.
        m_pSocket->setReadBufferSize(CPeerSession::RECV_CHUNK);
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &CPeerConnection::RunQueue);
        connect(m_pSocket, &QTcpSocket::readyRead, this, &CPeerConnection::OnReadyRead);
        connect(m_pSocket, &QTcpSocket::bytesWritten, this, &CPeerConnection::RunQueue);
        connect(m_pSocket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) {
                OnReadyRead();
                End();
            }
        });
        OnReadyRead();
    }

    // Prints the connection's "done" line and lets it go; safe to call twice.
    void End()
    {
        if (m_bEnded)
            return;
        m_bEnded = true;
        m_timer.stop();
        std::string strDone = m_session.Finish();
        if (m_config.bRawDiscard)
            strDone = "done peer=" + m_strPeer + " name= bytes=" + std::to_string(m_nRawBytes) +
                      " sha256=- status=- reboot=no end=no data=0";
        FlushLog();
        PrintLine(stdout, strDone);
        disconnect(m_pSocket, nullptr, this, nullptr);
        m_pSocket->abort();
        m_onEnded(this);
    }

private:
    struct SStep
    {
        SPeerAction action;
        int nPauseAfterMs = 0;
    };

    void OnReadyRead()
    {
        // The same reads into the same buffer as a rescue, minus the parsing.
        while (!m_bEnded && m_config.bRawDiscard) {
            const qint64 nRead = m_pSocket->read(reinterpret_cast<char*>(m_session.GetWritePtr()),
                                                 static_cast<qint64>(m_session.GetWriteSpace()));
            if (nRead <= 0)
                return;
            m_nRawBytes += static_cast<std::uint64_t>(nRead);
        }
        while (!m_bEnded && m_session.IsReading()) {
            const qint64 nRead = m_pSocket->read(reinterpret_cast<char*>(m_session.GetWritePtr()),
                                                 static_cast<qint64>(m_session.GetWriteSpace()));
            if (nRead <= 0)
                break;
            m_session.Commit(static_cast<std::size_t>(nRead));
            FlushLog();
            Enqueue(m_session.TakeActions());
            RunQueue();
        }
    }

    void FlushLog()
    {
        for (const auto& line : m_session.TakeLog())
            PrintLine(line.bError ? stderr : stdout, line.strText);
    }

    void Enqueue(std::vector<SPeerAction> actions)
    {
        for (auto& action : actions) {
            if (action.eKind != SPeerAction::EKind::Reply) {
                m_queue.push_back({std::move(action)});
            } else if (m_config.bDrip) {
                for (std::size_t i = 0; i < action.bytes.size(); ++i) {
                    const bool bLast = i + 1 == action.bytes.size();
                    m_queue.push_back({{SPeerAction::EKind::Reply,
                                        {action.bytes[i]},
                                        0,
                                        bLast ? action.resultStatus : std::nullopt},
                                       DRIP_PAUSE_MS});
                }
            } else if (m_config.bJoin && !m_queue.empty() &&
                       m_queue.back().action.eKind == SPeerAction::EKind::Reply) {
                auto& joined = m_queue.back().action;
                joined.bytes.insert(joined.bytes.end(), action.bytes.begin(), action.bytes.end());
                if (action.resultStatus)
                    joined.resultStatus = action.resultStatus;
            } else {
                m_queue.push_back({std::move(action)});
            }
        }
    }

    void RunQueue()
    {
        while (!m_bEnded && !m_timer.isActive() && !m_queue.empty()) {
            if (m_queue.front().action.eKind == SPeerAction::EKind::ShutdownWrite &&
                m_pSocket->bytesToWrite() > 0)
                return; // bytesWritten comes back here once the replies are out
            const SStep step = std::move(m_queue.front());
            m_queue.pop_front();
            switch (step.action.eKind) {
            case SPeerAction::EKind::Reply:
                // One write and one flush per reply: replies only share a TCP
                // segment when --join asks for it.
                m_pSocket->write(reinterpret_cast<const char*>(step.action.bytes.data()),
                                 static_cast<qint64>(step.action.bytes.size()));
                m_pSocket->flush();
                if (step.action.resultStatus)
                    m_session.MarkResultSent(*step.action.resultStatus);
                if (step.nPauseAfterMs > 0 && !m_queue.empty())
                    m_timer.start(step.nPauseAfterMs);
                break;
            case SPeerAction::EKind::Pause:
                m_timer.start(step.action.nMs);
                break;
            case SPeerAction::EKind::StopReading:
                break;
            case SPeerAction::EKind::ShutdownWrite:
                KitShutdownSend(m_pSocket->socketDescriptor());
                break;
            case SPeerAction::EKind::Close:
                m_pSocket->disconnectFromHost();
                if (m_pSocket->state() == QAbstractSocket::UnconnectedState)
                    End();
                return;
            case SPeerAction::EKind::Reset:
                KitResetOnClose(m_pSocket->socketDescriptor());
                End();
                return;
            }
        }
    }

    QTcpSocket* m_pSocket;
    const SConfig& m_config;
    std::unique_ptr<CPeerDirSink> m_pSink; // outlives the session that writes to it
    std::string m_strPeer;
    CPeerSession m_session;
    std::uint64_t m_nRawBytes = 0;
    std::deque<SStep> m_queue;
    QTimer m_timer;
    bool m_bEnded = false;
    std::function<void(CPeerConnection*)> m_onEnded;
};

// ---------------------------------------------------------------------------

class CPeerServer
{
public:
    CPeerServer(const SConfig& config, const CSaveDir* pSaveDir) : m_config(config), m_pSaveDir(pSaveDir)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { OnNewConnection(); });
    }

    bool Listen(std::string& strWhy)
    {
        if (m_server.listen(m_config.address, m_config.nPort))
            return true;
        strWhy = m_server.errorString().toStdString();
        return false;
    }
    std::string Address() const
    {
        return m_server.serverAddress().toString().toStdString() + ":" +
               std::to_string(m_server.serverPort());
    }

    // Ends every connection (each prints its line and drops unfinished files).
    void StopAll()
    {
        m_server.close();
        const auto connections = m_connections;
        for (auto* pConnection : connections)
            pConnection->End();
    }

private:
    void OnNewConnection()
    {
        while (QTcpSocket* pSocket = m_server.nextPendingConnection()) {
            if (m_config.bOnce && m_bServedOne) {
                pSocket->abort();
                pSocket->deleteLater();
                continue;
            }
            m_bServedOne = true;
            auto* pConnection =
                new CPeerConnection(pSocket, m_config, m_pSaveDir, [this](CPeerConnection* p) {
                    m_connections.erase(p);
                    p->deleteLater();
                    if (m_config.bOnce)
                        QCoreApplication::exit(0);
                });
            m_connections.insert(pConnection);
        }
        if (m_config.bOnce)
            m_server.close();
    }

    const SConfig& m_config;
    const CSaveDir* m_pSaveDir;
    QTcpServer m_server;
    std::set<CPeerConnection*> m_connections;
    bool m_bServedOne = false;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    SConfig config;
    std::string strError;
    switch (ParseArgs(QCoreApplication::arguments(), config, strError)) {
    case EParse::Exit:
        return 0;
    case EParse::Usage:
        PrintLine(stderr, "rescue-peer: " + strError);
        PrintLine(stderr, "Try 'rescue-peer --help' for more information.");
        return EXIT_USAGE;
    case EParse::Run:
        break;
    }

    CSaveDir saveDir;
    if (!config.strSaveDir.empty() && !saveDir.Open(config.strSaveDir)) {
        PrintLine(stderr, "rescue-peer: cannot open the folder " + config.strSaveDir +
                              " for --save: " + GetSystemErrorText(saveDir.GetLastError()));
        return 1;
    }

    CPeerServer server(config, saveDir.IsOpen() ? &saveDir : nullptr);
    if (!server.Listen(strError)) {
        PrintLine(stderr, "rescue-peer: cannot listen on " + config.address.toString().toStdString() + ":" +
                              std::to_string(config.nPort) + ": " + strError);
        return 1;
    }
    KitCatchInterrupts([&server](int) {
        server.StopAll();
        QCoreApplication::exit(0);
    });
    PrintLine(stdout, "listening on " + server.Address());
    return app.exec();
}
