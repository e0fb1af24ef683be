// The program's start-up and its remembered settings, run the way the program
// runs them: InitInstance with its modal dialog.

#include <cerrno>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include "AppTestSupport.h"
#include "app/dialogkit/IPAddressCtrl.h"
#include "kit/Fault.h"

namespace {
class CStartupTest : public CAppTest
{
protected:
    // Runs the program's start-up. While its dialog is open, fn gets it; the
    // dialog is then closed if fn left it open. Returns whether it opened.
    bool RunProgram(const std::function<void(CRescueClientDlg&)>& fn = {})
    {
        bool bOpened = false;
        QPointer<QTimer> pWatch =
            WhenShown([] { return qobject_cast<CRescueClientDlg*>(QApplication::activeModalWidget()); },
                      [&](QWidget* pWidget) {
                          bOpened = true;
                          auto& dlg = *static_cast<CRescueClientDlg*>(pWidget);
                          dlg.activateWindow(); // as a window manager would
                          EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
                          if (fn)
                              fn(dlg);
                          if (dlg.isVisible())
                              Click(dlg, IDCANCEL);
                      });
        EXPECT_FALSE(m_app.InitInstance());
        delete pWatch;
        return bOpened;
    }

    void WriteSettingsFile(const std::string& strContent) const
    {
        QDir().mkpath(QFileInfo(QString::fromStdString(SettingsFile())).path());
        std::ofstream(SettingsFile(), std::ios::binary) << strContent;
    }
};

struct SStoredSettings
{
    const char* pszName;
    const char* pszContent; // of the settings file; null: no file
    const char* pszAddress; // shown
    const char* pszFileName;
};

void PrintTo(const SStoredSettings& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class CStoredSettingsTest : public CStartupTest, public ::testing::WithParamInterface<SStoredSettings>
{
};

// What a run shows for what an earlier one left behind; anything unreadable
// reads as the default.
const SStoredSettings g_storedSettings[] = {
    {"FirstRun", nullptr, "0.0.0.0", ""},
    {"Stored", "[options]\nip=3232235796\nfilename=/srv/packets/zm.hvp\n", "192.168.1.20",
     "/srv/packets/zm.hvp"},
    {"HighestAddress", "[options]\nip=4294967295\n", "255.255.255.255", ""},
    {"AddressNotANumber", "[options]\nip=banana\nfilename=zm.hvp\n", "0.0.0.0", "zm.hvp"},
    {"AddressNegative", "[options]\nip=-1\n", "0.0.0.0", ""},
    {"AddressPast32Bits", "[options]\nip=4294967296\n", "0.0.0.0", ""},
    // Cut down modulo 2^32 this would be 0.0.0.5: another address, not the default.
    {"AddressPast32BitsByFive", "[options]\nip=4294967301\n", "0.0.0.0", ""},
    {"AddressPast64Bits", "[options]\nip=18446744073709551621\n", "0.0.0.0", ""},
    {"FileNameAList", "[options]\nip=16909060\nfilename=a, b\n", "1.2.3.4", ""},
    {"OtherSectionOnly", "[general]\nip=16909060\nfilename=zm.hvp\n", "0.0.0.0", ""},
    {"NotSettingsAtAll",
     "\x7f"
     "ELF\x02\x01\x01[[[=\n==",
     "0.0.0.0", ""},
};

TEST_P(CStoredSettingsTest, DialogOpensWithWhatWasStored)
{
    const SStoredSettings& c = GetParam();
#ifdef _WIN32
    GTEST_SKIP() << "the settings live in the registry here; test_registry_win.cpp has its rows";
#endif
    if (c.pszContent)
        WriteSettingsFile(c.pszContent);
    const bool bOpened = RunProgram([&](CRescueClientDlg& dlg) {
        EXPECT_EQ(AddressCtrl(dlg)->GetText().toStdString(), c.pszAddress);
        EXPECT_EQ(FileNameEdit(dlg)->text().toStdString(), c.pszFileName);
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Rescue Client for Zentro");
    });
    EXPECT_TRUE(bOpened);
    EXPECT_TRUE(m_boxes.Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, CStoredSettingsTest, ::testing::ValuesIn(g_storedSettings),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(CStartupTest, WhatSendStoresTheNextRunShows)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const std::string strFile = m_files.MakeFile("zentro image.hvp", 5000);
    m_boxes.Script({IDNO});

    ASSERT_TRUE(RunProgram([&](CRescueClientDlg& dlg) {
        dlg.SetPort(peer.GetPort());
        // The dialog opens in the address's first field, selected: typing
        // replaces what is there.
        TypeAtFocus("127.0.0.1");
        // Past Find… to the name box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        TypeAtFocus(QString::fromStdString(strFile));
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(peer.WaitForLine("done"));
    }));

    // The address is kept as one unsigned number, first octet most significant.
    EXPECT_EQ(StoredAddress(), std::optional<std::uint32_t>(2130706433));
    EXPECT_EQ(StoredFileName(), std::optional<std::string>(strFile));

    ASSERT_TRUE(RunProgram([&](CRescueClientDlg& dlg) {
        EXPECT_EQ(AddressCtrl(dlg)->GetText().toStdString(), "127.0.0.1");
        EXPECT_EQ(FileNameEdit(dlg)->text().toStdString(), strFile);
    }));
}

TEST_F(CStartupTest, NoSocketsMeansString102AndNoDialog)
{
    KitArmFault(EFaultPoint::Socket, EMFILE);
    EXPECT_FALSE(RunProgram());
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].strText, "Windows sockets initialization failed.");
    EXPECT_EQ(m_boxes.Shown()[0].strCaption, "Rescue Client for ZentroMax");
    EXPECT_EQ(m_boxes.Shown()[0].nType, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
}
} // namespace
