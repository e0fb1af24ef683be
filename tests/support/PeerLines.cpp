#include "PeerLines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "kit/CmdTarget.h"
#include "peer/PeerSession.h"

bool ServeUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents with a time limit never sleeps; a ticking timer lets the
    // waiting form sleep until something happens, and bounds each sleep.
    QTimer tick;
    tick.start(5);
    while (!pred()) {
        if (timer.elapsed() > timeout.count())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        KitServePendingMessages();
    }
    return true;
}

std::string LineField(const std::string& strLine, const std::string& strKey)
{
    return PeerLineField(strLine, strKey);
}

const std::vector<std::string>& CPeerLines::Lines()
{
    Collect();
    return m_lines;
}

const std::vector<std::string>& CPeerLines::ErrLines()
{
    Collect();
    return m_errLines;
}

std::string CPeerLines::FindLine(const std::string& needle)
{
    for (const auto& s : Lines())
        if (s.find(needle) != std::string::npos)
            return s;
    return {};
}

std::vector<std::string> CPeerLines::LinesWith(const std::string& needle)
{
    std::vector<std::string> found;
    for (const auto& s : Lines())
        if (s.find(needle) != std::string::npos)
            found.push_back(s);
    return found;
}

bool CPeerLines::WaitForLine(const std::string& needle, std::chrono::milliseconds timeout)
{
    return ServeUntil([&] { return !FindLine(needle).empty(); }, timeout);
}
