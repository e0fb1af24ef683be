#include "RobustHarness.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "app/IPAddressCtrl.h"
#include "kit/MessageBox.h"
#include "resources/Resource.h"

#include <gtest/gtest.h>

std::chrono::milliseconds ServeIdle(std::chrono::milliseconds window)
{
    // A real wait in the event loop (the kit's queued messages wake it through
    // its notifier), so the time spent is the client's own and not a poll's.
    // std::clock is the CPU time of the whole process, all threads included.
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    const std::clock_t start = std::clock();
    loop.exec();
    return std::chrono::milliseconds((std::clock() - start) * 1000 / CLOCKS_PER_SEC);
}

std::string MakeSizedFile(const CTempDir& dir, const std::string& strName, std::uint64_t nSize)
{
    const std::string strPath = dir.File(strName);
    std::ofstream(strPath, std::ios::binary).flush();
    std::filesystem::resize_file(strPath, nSize);
    return strPath;
}

CDialogRun::CDialogRun(const std::string& strSettingsRoot)
{
    const QString strRoot = QString::fromStdString(strSettingsRoot);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, strRoot);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, strRoot);
    AfxSetAppName(APP_TITLE);
    m_app.SetRegistryKey("Local AppWizard-Generated Applications");
    m_app.SetMessageBoxes(&m_boxes);
    AfxSetMessageBoxes(&m_boxes);
}

CDialogRun::~CDialogRun()
{
    m_pDlg.reset();
    AfxSetMessageBoxes(nullptr);
}

CRescueClientDlg& CDialogRun::Open(unsigned nPort)
{
    m_pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes);
    m_pDlg->SetPort(nPort);
    m_pDlg->show();
    return *m_pDlg;
}

void CDialogRun::SetTarget(std::uint32_t dwAddress, const std::string& strPath)
{
    static_cast<CIPAddressCtrl*>(m_pDlg->GetDlgItem(IDC_IPADDRESS))->SetAddress(dwAddress);
    static_cast<QLineEdit*>(m_pDlg->GetDlgItem(IDC_FILENAME))->setText(QString::fromLocal8Bit(strPath));
}

void CDialogRun::Click(int nID)
{
    static_cast<QPushButton*>(m_pDlg->GetDlgItem(nID))->click();
}

bool CDialogRun::IsEnabled(int nID) const
{
    return m_pDlg->GetDlgItem(nID)->isEnabled();
}

void ExpectWire(CPeerProcess& peer, EWire eWire, std::uint64_t nFileSize)
{
    peer.Stop();
    for (const auto& s : peer.ErrLines()) {
        EXPECT_NE(s.rfind("error ", 0), 0u) << "the client sent something malformed: " << s;
        EXPECT_NE(s.rfind("warning ", 0), 0u) << "the client used a channel it was not granted: " << s;
    }
    const std::string strDone = peer.FindLine("done ");
    SCOPED_TRACE(strDone);
    if (eWire == EWire::NothingAnnounced) {
        if (!strDone.empty()) {
            EXPECT_EQ(LineField(strDone, "name"), "");
            EXPECT_EQ(LineField(strDone, "data"), "0");
        }
        return;
    }
    ASSERT_FALSE(strDone.empty()) << "the peer never saw the connection";
    EXPECT_NE(LineField(strDone, "name"), "");
    switch (eWire) {
    case EWire::NoData:
        EXPECT_EQ(LineField(strDone, "data"), "0");
        EXPECT_EQ(LineField(strDone, "end"), "no");
        break;
    case EWire::NoEnd:
        EXPECT_EQ(LineField(strDone, "end"), "no");
        break;
    case EWire::Whole:
        EXPECT_EQ(LineField(strDone, "end"), "yes");
        EXPECT_EQ(LineField(strDone, "bytes"), std::to_string(nFileSize));
        break;
    case EWire::NothingAnnounced:
        break;
    }
}

std::vector<std::string> WithPath(const std::vector<std::string>& texts, const std::string& strPath)
{
    std::vector<std::string> out;
    for (std::string s : texts) {
        if (const auto nPos = s.find("{file}"); nPos != std::string::npos)
            s.replace(nPos, 6, strPath);
        out.push_back(std::move(s));
    }
    return out;
}
