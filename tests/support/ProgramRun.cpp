#include "ProgramRun.h"

#include "support/PeerProcess.h"

CProgramRun::CProgramRun(const QString& strProgram, const QStringList& args, const QString& strNativeArgs,
                         const QProcessEnvironment& env)
{
    m_process.setProcessEnvironment(env);
    m_process.setProgram(strProgram);
    m_process.setArguments(args);
#ifdef Q_OS_WIN
    if (!strNativeArgs.isEmpty())
        m_process.setNativeArguments(strNativeArgs);
#else
    Q_UNUSED(strNativeArgs);
#endif
    m_process.start();
    // Under wine on a loaded machine a start can fail outright, once: the
    // program is started again rather than read as having ended with 0.
    m_bStarted = m_process.waitForStarted(10000);
    if (!m_bStarted && m_process.error() == QProcess::FailedToStart) {
        m_process.start();
        m_bStarted = m_process.waitForStarted(10000);
    }
    m_process.closeWriteChannel();
}

CProgramRun::~CProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CProgramRun::WaitForOutput(const std::string& strNeedle)
{
    return ServeUntil([&] {
               return Out().find(strNeedle) != std::string::npos || m_process.state() == QProcess::NotRunning;
           }) &&
           Out().find(strNeedle) != std::string::npos;
}

int CProgramRun::Finish()
{
    if (!ServeUntil([&] { return m_process.state() == QProcess::NotRunning; }))
        return -1;
    Drain();
    // A program that never started has no exit code of its own.
    if (!m_bStarted && m_process.error() == QProcess::FailedToStart)
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

const std::string& CProgramRun::Out()
{
    Drain();
    return m_strOut;
}

const std::string& CProgramRun::Err()
{
    Drain();
    return m_strErr;
}

void CProgramRun::Drain()
{
    m_strOut += m_process.readAllStandardOutput().toStdString();
    m_strErr += m_process.readAllStandardError().toStdString();
}
