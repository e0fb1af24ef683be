#pragma once
// One run of one of the programs (rescue-send, rescue-client) as a script or a
// file manager starts it: its output collected from pipes while it runs, its
// standard input a closed pipe.

#include <string>

#include <QProcess>
#include <QStringList>

class CProgramRun
{
public:
    // args go through the system's own quoting (on Windows a UTF-16 command
    // line). strNativeArgs, where given, is the rest of the command line as it
    // stands instead (Windows: a file association's "%1" with the path in it).
    CProgramRun(const QString& strProgram, const QStringList& args, const QString& strNativeArgs = {},
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    ~CProgramRun();
    CProgramRun(const CProgramRun&) = delete;
    CProgramRun& operator=(const CProgramRun&) = delete;

    // Serves the event loop until standard output holds strNeedle; false
    // when the program ended (or hung) without writing it.
    bool WaitForOutput(const std::string& strNeedle);
    // The exit status once it has ended, or -1 when it crashed or did not end.
    int Finish();
    // What it wrote so far, as bytes (UTF-8 when the program writes to a pipe).
    const std::string& Out();
    const std::string& Err();

private:
    void Drain();
    QProcess m_process;
    bool m_bStarted = false;
    std::string m_strOut, m_strErr;
};
