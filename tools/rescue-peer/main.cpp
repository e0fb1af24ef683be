// rescue-peer: a simulated Zentro MCU in rescue mode. It serves the rescue
// protocol on loopback for people trying the client out and for the tests, and
// can misbehave on cue so that every path of the client can be reached.

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "PeerOptions.h"
#include "Version.h"
#include "kit/ErrorText.h"
#include "kit/ProgramArguments.h"
#include "kit/ProgramMutex.h"
#include "kit/StdStreams.h"
#include "kit/tool/SafeSave.h"
#include "kit/tool/Terminal.h"
#include "kit/tool/UsageError.h"
#include "peer/PeerServer.h"

namespace {
constexpr int EXIT_USAGE = 64;

// Tests and scripts read these lines as they come, so each is flushed at once.
void PrintPeerLine(std::FILE* pStream, const std::string& strLine)
{
    KitWriteStd(pStream == stderr ? EStdStream::Err : EStdStream::Out, strLine + "\n");
    std::fflush(pStream);
}

class CConsoleHost : public IPeerHost
{
public:
    void OnPeerLine(bool bError, const std::string& strLine) override
    {
        PrintPeerLine(bError ? stderr : stdout, strLine);
    }
    void OnServedOnce() override { QCoreApplication::exit(0); }
};

int Serve(const SPeerConfig& config, const CSaveDir* pSaveDir)
{
    CConsoleHost host;
    CPeerServer server(config, pSaveDir, host);
    std::string strWhere, strError;
    if (!server.Listen(strWhere, strError)) {
        PrintPeerLine(stderr, "rescue-peer: cannot listen on " + strWhere + ": " + strError);
        return 1;
    }
    KitCatchInterrupts([&server](int) {
        server.StopAll();
        QCoreApplication::exit(0);
    });
    for (const auto& strAddress : server.GetAddresses())
        PrintPeerLine(stdout, "listening on " + strAddress);
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char** argv)
{
    KitHoldProgramMutex();
    KitUseExactStandardStreams();
    QCoreApplication app(argc, argv);

    SPeerConfig config;
    std::string strError;
    const std::vector<std::string> args = KitProgramArguments(argc, argv);
    switch (ParsePeerArgs(args, config, strError)) {
    case EPeerParse::Help:
        PrintPeerLine(stdout, PeerHelpText());
        return 0;
    case EPeerParse::Version:
        PrintPeerLine(stdout, std::string("rescue-peer ") + RESCUE_VERSION);
        return 0;
    case EPeerParse::Usage:
        PrintPeerLine(stderr, "rescue-peer: " + strError);
        PrintPeerLine(stderr, "Try 'rescue-peer --help' for more information.");
        KitShowUsageErrorBox(strError + "\n\nTry 'rescue-peer --help' for more information.", "rescue-peer");
        return EXIT_USAGE;
    case EPeerParse::Run:
        break;
    }

    CSaveDir saveDir;
    if (!config.strSaveDir.empty() && !saveDir.Open(config.strSaveDir)) {
        PrintPeerLine(stderr, "rescue-peer: cannot open the folder " + config.strSaveDir +
                                  " for --save: " + GetSystemErrorText(saveDir.GetLastError()));
        return 1;
    }
    if (const int nLeft = saveDir.RemoveLeftovers(); nLeft > 0)
        PrintPeerLine(stderr, "rescue-peer: removed " + std::to_string(nLeft) +
                                  (nLeft == 1 ? " partial file" : " partial files") + " from " +
                                  config.strSaveDir + " that a rescue-peer ended mid-transfer left behind");

    const int nStatus = Serve(config, saveDir.IsOpen() ? &saveDir : nullptr);
    // The sockets hand their notifiers to deleteLater, and the event loop has
    // returned by now: free them here rather than leak them at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return nStatus;
}
