// The dialog with such names, from every way a technician gives it one: typed
// into the name box, named on the command line (a file manager's "Open with",
// the file association's "%1"). The MCU receives the tabled bytes, the status
// line says beforehand when the MCU will see a changed name, and the settings
// keep the name as its own text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "NameRows.h"
#include "app/AppTestSupport.h"
#include "app/IPAddressCtrl.h"
#include "kit/File.h"
#include "kit/UnicodeText.h"
#include "support/ProgramRun.h"

#ifndef RESCUE_CLIENT_PATH
#error "tests/names needs the rescue-client target"
#endif

namespace {
using namespace std::chrono_literals;

const std::string SEP = " \u00b7 ";

std::string Native(const std::string& strPath)
{
    return KitUtf8FromQString(QDir::toNativeSeparators(KitQStringFromUtf8(strPath)));
}

class CDialogNamesTest : public CAppTest
{
protected:
    void SetUp() override
    {
        if (!AnnouncedHere(NameRows().front()))
            GTEST_SKIP() << "the table has no column for code page " << KitCodePageNumber();
    }

    std::string MakeRowFile(const SNameRow& row)
    {
        std::string strFolder = m_files.Path();
        if (!row.strFolder.empty()) {
            strFolder += "/" + row.strFolder;
            EXPECT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
        }
        const std::string strPath = Native(strFolder + "/" + row.strName);
        CTempDir::MakeFileAt(strPath, 2500);
        return strPath;
    }

    static std::string StatusLine(const CRescueClientDlg& dlg)
    {
        return KitUtf8FromQString(static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->text());
    }

    // Send, answer No to the reboot, and return the MCU's line for it.
    static std::string SendAndWait(CRescueClientDlg& dlg, CScriptedMessageBoxes& boxes, CPeerProcess& peer,
                                   std::size_t nBefore)
    {
        boxes.Script({IDNO});
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() > nBefore; }));
        EXPECT_TRUE(ServeUntil([&] { return IsEnabled(dlg, IDC_SEND); }));
        const auto lines = peer.LinesWith("done ");
        return lines.size() > nBefore ? lines[nBefore] : std::string();
    }

    // What the status line says of the name before anything is sent.
    static void ExpectNameNote(const std::string& strStatus, const SAnnounced& expected)
    {
        const std::string strNote =
            SEP + "the MCU will see a changed name: " + KitUtf8FromCodePage(expected.strBytes);
        if (expected.bChanged)
            EXPECT_TRUE(strStatus.ends_with(strNote)) << strStatus;
        else
            EXPECT_EQ(strStatus.find("changed name"), std::string::npos) << strStatus;
    }
};

TEST_F(CDialogNamesTest, ATypedNameIsSentAsTabledAndStoredAsItsOwnText)
{
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    std::size_t nDone = 0;
    for (const SNameRow& row : NameRows()) {
        SCOPED_TRACE(row.pszWhat);
        const SAnnounced& expected = *AnnouncedHere(row);
        const std::string strPath = MakeRowFile(row);
        // A dialog of its own: after a transfer the status line keeps its outcome.
        auto pDlg = OpenDialog(peer.GetPort());
        EnterTarget(*pDlg, "127.0.0.1", strPath);
        ASSERT_EQ(KitUtf8FromQString(FileNameEdit(*pDlg)->text()), strPath);
        ExpectNameNote(StatusLine(*pDlg), expected);

        const std::string strLine = SendAndWait(*pDlg, m_boxes, peer, nDone++);
        EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(expected.strBytes));
        EXPECT_EQ(LineField(strLine, "bytes"), "2500");
        // The registry's REG_SZ (or the settings file) holds the path itself.
        EXPECT_EQ(StoredFileName(), strPath);
    }
}

TEST_F(CDialogNamesTest, ANamePickedWithBrowseIsSentAsTabled)
{
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    std::size_t nDone = 0;
    for (const SNameRow& row : NameRows()) {
        SCOPED_TRACE(row.pszWhat);
        const SAnnounced& expected = *AnnouncedHere(row);
        const std::string strPath = MakeRowFile(row);
        auto pDlg = OpenDialog(peer.GetPort());
        AddressCtrl(*pDlg)->SetAddress(0x7F000001);
        WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                  [&](QWidget* pWidget) {
                      auto* pFileDlg = static_cast<QFileDialog*>(pWidget);
                      pFileDlg->selectFile(KitQStringFromUtf8(strPath));
                      QDialog* pAsDialog = pFileDlg;
                      pAsDialog->accept();
                  });
        Click(*pDlg, IDC_BROWSE);
        // Qt's dialog names it with forward slashes.
        ASSERT_EQ(Native(KitUtf8FromQString(FileNameEdit(*pDlg)->text())), strPath);
        ExpectNameNote(StatusLine(*pDlg), expected);
        const std::string strLine = SendAndWait(*pDlg, m_boxes, peer, nDone++);
        EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(expected.strBytes));
    }
}

TEST_F(CDialogNamesTest, ANameFromTheCommandLineOpensAndIsSent)
{
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    std::size_t nDone = 0;
    for (const SNameRow& row : NameRows()) {
        SCOPED_TRACE(row.pszWhat);
        const SAnnounced& expected = *AnnouncedHere(row);
        const std::string strPath = MakeRowFile(row);
        // As the program's start parses its UTF-8 arguments.
        const char* argv[] = {"rescue-client", strPath.c_str()};
        const SCommandLine command = ParseCommandLine(2, argv);
        ASSERT_EQ(command.eAction, SCommandLine::EAction::Run);
        EXPECT_EQ(command.strFile, strPath);

        auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes);
        pDlg->SetPort(peer.GetPort());
        pDlg->SetInitialFileName(command.strFile);
        pDlg->show();
        AddressCtrl(*pDlg)->SetAddress(0x7F000001);
        EXPECT_EQ(KitUtf8FromQString(FileNameEdit(*pDlg)->text()), strPath);
        ExpectNameNote(StatusLine(*pDlg), expected);
        const std::string strLine = SendAndWait(*pDlg, m_boxes, peer, nDone++);
        EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(expected.strBytes));
    }
}

// The program itself, started as a file manager starts it: each path quoted on
// its own, the association's "%1" form. Two files are one too many, and the
// answer names both as they came in, which is what the program read of its
// command line (in UTF-8 on a pipe).
TEST_F(CDialogNamesTest, TheProgramReadsItsCommandLineInItsOwnText)
{
    CTempDir dir;
    const std::string strFolder = dir.Path() + "/Jos\u00e9 \u0141ukasz \u8868";
    ASSERT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
    const std::string strFirst = Native(strFolder + "/\U0001F600 a\uFF3C"
                                                    "b.hvp");
    const std::string strSecond = Native(strFolder + "/\u0416\u0443\u043a.hvp");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    const QString strQuoted =
        "\"" + KitQStringFromUtf8(strFirst) + "\" \"" + KitQStringFromUtf8(strSecond) + "\"";
    CProgramRun run(QStringLiteral(RESCUE_CLIENT_PATH),
                    {KitQStringFromUtf8(strFirst), KitQStringFromUtf8(strSecond)}, strQuoted, env);
    EXPECT_EQ(run.Finish(), 64);
    // Qt may warn of its own setup first (a missing XDG_RUNTIME_DIR).
    const std::string strExpected = "rescue-client: only one FILE can be given (got '" + strFirst +
                                    "' and '" + strSecond + "')\nTry 'rescue-client --help'.\n";
    EXPECT_TRUE(run.Err().ends_with(strExpected)) << run.Err();
}
} // namespace
