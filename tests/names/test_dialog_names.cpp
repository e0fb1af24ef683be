// The dialog with such names, from every way a technician gives it one: typed
// into the name box, picked with Browse, named on the command line (a file manager's "Open with",
// the file association's "%1"). The MCU receives the tabled bytes, the status
// line says beforehand when the MCU will see a changed name, and the settings
// keep the name as its own text.
#include <gtest/gtest.h>

#include <cctype>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

#include "NameRows.h"
#include "app/AppTestSupport.h"
#include "app/dialogkit/IPAddressCtrl.h"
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

    // The whole line: a long name is shortened on screen, never in the tooltip.
    static std::string StatusLine(const CRescueClientDlg& dlg)
    {
        return KitUtf8FromQString(static_cast<QLabel*>(dlg.GetDlgItem(IDC_STATUS))->toolTip());
    }

    // Send, answer No to the reboot, and return the MCU's line for it.
    static std::string SendAndWait(CRescueClientDlg& dlg, CScriptedMessageBoxes& boxes, CPeerHost& peer,
                                   std::size_t nBefore)
    {
        boxes.Script({IDNO});
        Click(dlg, IDC_SEND);
        EXPECT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() > nBefore; }));
        EXPECT_TRUE(ServeUntil([&] { return IsEnabled(dlg, IDC_SEND); }));
        const auto lines = peer.LinesWith("done ");
        return lines.size() > nBefore ? lines[nBefore] : std::string();
    }

public:
    // The ways a name reaches the dialog, each leaving it open with the
    // address and the name entered.
    std::unique_ptr<CRescueClientDlg> OpenTyped(unsigned nPort, const std::string& strPath)
    {
        auto pDlg = OpenDialog(nPort);
        EnterTarget(*pDlg, "127.0.0.1", strPath);
        return pDlg;
    }

    std::unique_ptr<CRescueClientDlg> OpenBrowsed(unsigned nPort, const std::string& strPath)
    {
        auto pDlg = OpenDialog(nPort);
        AddressCtrl(*pDlg)->SetAddress(0x7F000001);
        WhenShown([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
                  [&](QWidget* pWidget) {
                      auto* pFileDlg = static_cast<QFileDialog*>(pWidget);
                      ChooseInFileDialog(pFileDlg, KitQStringFromUtf8(strPath));
                  });
        Click(*pDlg, IDC_BROWSE);
        return pDlg;
    }

    // As the program's start parses its UTF-8 arguments and hands the file on.
    std::unique_ptr<CRescueClientDlg> OpenNamed(unsigned nPort, const std::string& strPath)
    {
        const char* argv[] = {"rescue-client", strPath.c_str()};
        const SCommandLine command = ParseCommandLine(2, argv);
        EXPECT_EQ(command.eAction, SCommandLine::EAction::Run);
        EXPECT_EQ(command.strFile, strPath);
        auto pDlg = std::make_unique<CRescueClientDlg>(nullptr, &m_boxes, &m_appSettings);
        pDlg->SetPort(nPort);
        pDlg->SetInitialFileName(command.strFile);
        pDlg->show();
        AddressCtrl(*pDlg)->SetAddress(0x7F000001);
        return pDlg;
    }

protected:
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

// The ways in, each with every name of the table: a row each.
struct SWayIn
{
    const char* pszName;
    std::unique_ptr<CRescueClientDlg> (CDialogNamesTest::*open)(unsigned, const std::string&);
};

struct SDialogNameRow
{
    SWayIn way;
    SNameRow name;
};

// "full-width backslash" as FullWidthBackslash, for the row's name.
std::string CamelCase(const std::string& strWords)
{
    std::string strOut;
    bool bStart = true;
    for (const char c : strWords) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            bStart = true;
            continue;
        }
        strOut += bStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        bStart = false;
    }
    return strOut;
}

std::string RowName(const SDialogNameRow& row)
{
    return std::string(row.way.pszName) + "_" + CamelCase(row.name.pszWhat);
}

void PrintTo(const SDialogNameRow& row, std::ostream* pOut)
{
    *pOut << RowName(row);
}

std::vector<SDialogNameRow> DialogNameRows()
{
    const SWayIn ways[] = {{.pszName = "Typed", .open = &CDialogNamesTest::OpenTyped},
                           {.pszName = "Browse", .open = &CDialogNamesTest::OpenBrowsed},
                           {.pszName = "CommandLine", .open = &CDialogNamesTest::OpenNamed}};
    std::vector<SDialogNameRow> rows;
    for (const SWayIn& way : ways)
        for (const SNameRow& name : NameRows())
            rows.push_back({.way = way, .name = name});
    return rows;
}

class CDialogNameRowTest : public CDialogNamesTest, public ::testing::WithParamInterface<SDialogNameRow>
{
};

TEST_P(CDialogNameRowTest, ANameFromEveryWayInIsSentAsTabledAndStoredAsItsOwnText)
{
    const SDialogNameRow& c = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    const SAnnounced& expected = *AnnouncedHere(c.name);
    const std::string strPath = MakeRowFile(c.name);
    auto pDlg = (this->*c.way.open)(peer.GetPort(), strPath);
    // Qt's file dialog names it with forward slashes.
    ASSERT_EQ(Native(KitUtf8FromQString(FileNameEdit(*pDlg)->text())), strPath);
    ExpectNameNote(StatusLine(*pDlg), expected);

    const std::string strLine = SendAndWait(*pDlg, m_boxes, peer, 0);
    EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(expected.strBytes));
    EXPECT_EQ(LineField(strLine, "bytes"), "2500");
    // The registry's REG_SZ (or the settings file) holds the path itself.
    const std::optional<std::string> stored = StoredFileName();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Native(*stored), strPath);
}

INSTANTIATE_TEST_SUITE_P(Names, CDialogNameRowTest, ::testing::ValuesIn(DialogNameRows()),
                         [](const auto& info) { return RowName(info.param); });

#ifdef _WIN32
struct STrailRow
{
    const char* pszName;
    const char* pszTyped;
};

void PrintTo(const STrailRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CTrailingNameTest : public CDialogNamesTest, public ::testing::WithParamInterface<STrailRow>
{
};

// Windows opens "trail.hvp." and "trail.hvp " as trail.hvp: the status line
// says beforehand that the MCU will hear that name, and it does, with that
// file's bytes.
TEST_P(CTrailingNameTest, ATypedNameTheSystemOpensOtherwiseIsNotedAndAnnouncedAsOpened)
{
    const STrailRow& row = GetParam();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    CTempDir::MakeFileAt(dir.File("trail.hvp"), 2500);
    const SAnnounced opened{KitCodePageNumber(), "trail.hvp", true};
    auto pDlg = OpenTyped(peer.GetPort(), Native(dir.File(row.pszTyped)));
    ExpectNameNote(StatusLine(*pDlg), opened);
    const std::string strLine = SendAndWait(*pDlg, m_boxes, peer, 0);
    EXPECT_EQ(LineField(strLine, "name"), "trail.hvp");
    EXPECT_EQ(LineField(strLine, "bytes"), "2500");
}

INSTANTIATE_TEST_SUITE_P(Names, CTrailingNameTest,
                         ::testing::Values(STrailRow{.pszName = "ATrailingDot", .pszTyped = "trail.hvp."},
                                           STrailRow{.pszName = "ATrailingSpace", .pszTyped = "trail.hvp "}),
                         [](const auto& info) { return std::string(info.param.pszName); });
#endif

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
