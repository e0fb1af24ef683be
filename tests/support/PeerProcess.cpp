/*
 * Starts the peer on a port the system picks, reads that port back from the line the peer prints,
 * and cuts its two output pipes into lines. The port stays 0 when the start or the wait for that
 * line fails, so IsRunning() then says no. Stop() and Kill() both collect last, which keeps what
 * the peer printed just before it ended.
 */
#include "PeerProcess.h"

#ifndef RESCUE_PEER_PATH
#define RESCUE_PEER_PATH "rescue-peer"
#endif

CPeerProcess::CPeerProcess(const QStringList& args) : CPeerProcess(args, {}) {}

CPeerProcess::CPeerProcess(const QStringList& args, const std::string& strLauncher)
    : m_pProcess(std::make_unique<QProcess>())
{
    QStringList all{"--listen", "127.0.0.1:0"};
    all += args;
    // After -c and its command, sh takes the next word as $0. The extra "sh" fills that place, so
    // "$@" begins with the program's path.
    if (strLauncher.empty())
        m_pProcess->start(QString::fromUtf8(RESCUE_PEER_PATH), all);
    else
        m_pProcess->start("/bin/sh", QStringList{"-c", QString::fromStdString(strLauncher), "sh",
                                                 QString::fromUtf8(RESCUE_PEER_PATH)} +
                                         all);
    // Under wine on a busy machine a start alone can take seconds.
    if (!m_pProcess->waitForStarted(static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count())))
        return;
    if (!WaitForLine("listening on"))
        return;
    const std::string strLine = FindLine("listening on");
    const auto nColon = strLine.rfind(':');
    if (nColon != std::string::npos)
        m_nPort = static_cast<unsigned>(std::stoul(strLine.substr(nColon + 1)));
}

CPeerProcess::~CPeerProcess()
{
    Stop();
}

void CPeerProcess::Stop()
{
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
#ifdef _WIN32
        // A console program has no window that could be asked to close; the
        // request would only cost the wait below.
        m_pProcess->kill();
#else
        m_pProcess->terminate();
#endif
        // SIGTERM can be ignored or handled slowly, so the wait is bounded and a kill follows.
        if (!m_pProcess->waitForFinished(5000)) {
            m_pProcess->kill();
            m_pProcess->waitForFinished(5000);
        }
    }
    Collect();
}

void CPeerProcess::Kill()
{
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->kill();
        m_pProcess->waitForFinished(5000);
    }
    Collect();
}

void CPeerProcess::Collect()
{
    if (!m_pProcess)
        return;
    // A read can end in the middle of a line, so the rest waits in partial: "ab\r\ncd" adds "ab"
    // and keeps "cd" until its newline comes.
    auto split = [](QByteArray bytes, std::string& partial, std::vector<std::string>& lines) {
        partial += bytes.toStdString();
        std::size_t nPos;
        while ((nPos = partial.find('\n')) != std::string::npos) {
            // Windows programs end their lines with CR LF.
            const std::size_t nEnd = nPos > 0 && partial[nPos - 1] == '\r' ? nPos - 1 : nPos;
            lines.push_back(partial.substr(0, nEnd));
            partial.erase(0, nPos + 1);
        }
    };
    split(m_pProcess->readAllStandardOutput(), m_strPartial, m_lines);
    split(m_pProcess->readAllStandardError(), m_strErrPartial, m_errLines);
}
