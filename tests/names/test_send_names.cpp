// rescue-send as a script runs it with such names: the path comes in through
// the system's command line (UTF-16 on Windows), the MCU receives the tabled
// bytes, a changed name is warned of, what the tool writes to a pipe as text
// (its summary) is the path's own UTF-8, and its JSON is ASCII.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "NameRows.h"
#include "kit/ErrorText.h"
#include "kit/UnicodeText.h"
#include "support/PeerHost.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"
#include "support/ProgramRun.h"

#ifdef _WIN32
#include "kit/win/WinApi.h"
#endif

#ifndef RESCUE_SEND_PATH
#error "tests/names needs the rescue-send target"
#endif

namespace {
const char WARNING[] = "rescue-send: warning: the MCU will see a changed name: ";

QStringList SendArgs(unsigned nPort, const std::string& strFile)
{
    return {"--port", QString::number(nPort), "--no-reboot", KitQStringFromUtf8(strFile), "127.0.0.1"};
}

// The path as the programs name it: the system's own separators.
std::string Native(const std::string& strPath)
{
    return KitUtf8FromQString(QDir::toNativeSeparators(KitQStringFromUtf8(strPath)));
}

TEST(SendNames, TheMcuReceivesTheTabledBytesAndAChangedNameIsWarnedOf)
{
    if (!AnnouncedHere(NameRows().front()))
        GTEST_SKIP() << "the table has no column for code page " << KitCodePageNumber();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    std::size_t nDone = 0;
    for (const SNameRow& row : NameRows()) {
        SCOPED_TRACE(row.pszWhat);
        const SAnnounced& expected = *AnnouncedHere(row);
        std::string strFolder = dir.Path();
        if (!row.strFolder.empty()) {
            strFolder += "/" + row.strFolder;
            ASSERT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
        }
        const std::string strPath = Native(strFolder + "/" + row.strName);
        CTempDir::MakeFileAt(strPath, 3000);

        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH), SendArgs(peer.GetPort(), strPath));
        EXPECT_EQ(run.Finish(), 0) << run.Err();
        EXPECT_EQ(run.Out(), "127.0.0.1: rescued\n");
        ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() > nDone; }));
        const std::string strLine = peer.LinesWith("done ")[nDone++];
        EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(expected.strBytes));
        EXPECT_EQ(LineField(strLine, "bytes"), "3000");
        const std::string strWarning = WARNING + KitUtf8FromCodePage(expected.strBytes) + " (";
        if (expected.bChanged)
            EXPECT_EQ(run.Err().rfind(strWarning, 0), 0u) << run.Err();
        else
            // Plain progress lines may come, never a warning.
            EXPECT_EQ(run.Err().find("warning"), std::string::npos) << run.Err();
    }
}

// The summary on a pipe is the path's UTF-8; the JSON, on standard output and
// in --json-file, is ASCII whatever the path holds, so that a console reading
// it in its OEM code page shows no mojibake, and it decodes back to the path.
TEST(SendNames, TheSummaryNamesThePathInItsOwnTextAndTheJsonInAsciiEscapes)
{
    struct SCase
    {
        const char* pszWhat;
        std::string strFolder, strName;
        std::string strEscape; // how one of its characters stands in the JSON
    };
    const SCase cases[] = {
        {"Greek", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u03b5\u03b9\u03ba\u03cc\u03bd\u03b1-missing.hvp",
         "\\u03a9"},
        {"Japanese, an emoji and a full-width backslash", "\u8868\u793a \u0141ukasz",
         "\U0001F600 \u30d5\u30a1\u30a4\u30eb a\uFF3Cb-missing.hvp", "\\ud83d\\ude00"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CTempDir dir;
        const std::string strFolder = dir.Path() + "/" + c.strFolder;
        ASSERT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
        const std::string strPath = Native(strFolder + "/" + c.strName);
        const std::string strError =
            "Cannot open the file " + strPath + " (" + GetSystemErrorClause(ERR_NO_SUCH_FILE) + ")";

        CProgramRun plain(QStringLiteral(RESCUE_SEND_PATH), SendArgs(7, strPath));
        EXPECT_EQ(plain.Finish(), 6);
        EXPECT_EQ(plain.Out(), "127.0.0.1: " + strError + "\n");
        EXPECT_EQ(plain.Err().rfind("rescue-send: 1 address in ", 0), 0u) << plain.Err();

        const std::string strJsonFile = dir.Path() + "/run.jsonl";
        CProgramRun json(QStringLiteral(RESCUE_SEND_PATH),
                         QStringList{"--json", "--json-file", KitQStringFromUtf8(strJsonFile)} +
                             SendArgs(7, strPath));
        EXPECT_EQ(json.Finish(), 6);
        EXPECT_EQ(json.Err().rfind("127.0.0.1: " + strError + "\nrescue-send: 1 address in ", 0), 0u)
            << json.Err();
        QFile file(KitQStringFromUtf8(strJsonFile));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string strFileRecord = file.readAll().toStdString();
        for (const std::string* pRecord : {&json.Out(), &strFileRecord}) {
            const std::string& strRecord = *pRecord;
            EXPECT_TRUE(std::all_of(strRecord.begin(), strRecord.end(), [](char ch) {
                return static_cast<unsigned char>(ch) < 0x80;
            })) << strRecord;
            EXPECT_NE(strRecord.find(c.strEscape), std::string::npos) << strRecord;
            // The first line is the run's start, with no image; the address's
            // error comes next, its end and the run's summary follow.
            const std::string strAfterStart = strRecord.substr(strRecord.find('\n') + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(
                QByteArray::fromStdString(strAfterStart.substr(0, strAfterStart.find('\n'))));
            ASSERT_TRUE(doc.isObject()) << strRecord;
            EXPECT_EQ(doc.object().value("event").toString(), "error");
            EXPECT_EQ(doc.object().value("message").toString(), KitQStringFromUtf8(strError));
        }
    }
}

#ifdef _WIN32
// Windows opens "trail.hvp." as trail.hvp: the MCU hears the name of the file
// whose bytes it gets, and the operator is told. A file named like a device
// and reached in the \\?\ form is a plain file, sent under its own name.
TEST(SendNames, TheMcuHearsTheNameOfTheFileWhoseBytesItGets)
{
    // A process of its own, as for the long path: under wine the in-process
    // MCU at times never heard this client's close.
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    CTempDir::MakeFileAt(dir.File("trail.hvp"), 5);
    const std::wstring strFolder = L"\\\\?\\" + KitFullPathName(KitWideFromUtf8(dir.Path())) + L"\\";
    for (const char* pszDevice : {"COM1.hvp", "nul.txt"}) {
        const HANDLE h = ::CreateFileW((strFolder + KitWideFromUtf8(pszDevice)).c_str(), GENERIC_WRITE, 0,
                                       nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << pszDevice;
        DWORD nWritten = 0;
        EXPECT_TRUE(::WriteFile(h, "device", 6, &nWritten, nullptr));
        ::CloseHandle(h);
    }
    const struct
    {
        std::string strPath;
        std::string strAnnounced;
        std::string strBytes;
        std::string strWarning; // "" for none
    } cases[] = {
        {Native(dir.File("trail.hvp.")), "trail.hvp", "5",
         "the MCU will see a changed name: trail.hvp (the system opens 'trail.hvp.' as 'trail.hvp')"},
        {Native(dir.File("trail.hvp ")), "trail.hvp", "5",
         "the MCU will see a changed name: trail.hvp (the system opens 'trail.hvp ' as 'trail.hvp')"},
        {KitUtf8FromWide(strFolder) + "COM1.hvp", "COM1.hvp", "6", ""},
        {KitUtf8FromWide(strFolder) + "nul.txt", "nul.txt", "6", ""},
    };
    std::size_t nDone = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH), SendArgs(peer.GetPort(), c.strPath));
        EXPECT_EQ(run.Finish(), 0) << run.Err();
        ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() > nDone; }));
        const std::string strLine = peer.LinesWith("done ")[nDone++];
        EXPECT_EQ(LineField(strLine, "name"), c.strAnnounced);
        EXPECT_EQ(LineField(strLine, "bytes"), c.strBytes);
        if (c.strWarning.empty())
            EXPECT_EQ(run.Err().find("warning"), std::string::npos) << run.Err();
        else
            EXPECT_EQ(run.Err().rfind("rescue-send: warning: " + c.strWarning + "\n", 0), 0u) << run.Err();
    }
    for (const char* pszDevice : {"COM1.hvp", "nul.txt"})
        EXPECT_TRUE(::DeleteFileW((strFolder + KitWideFromUtf8(pszDevice)).c_str()));
}

// A real device is refused before anything is sent, whatever its name.
TEST(SendNames, ARealDeviceIsNoPacketFile)
{
    for (const char* pszDevice : {"NUL", "\\\\.\\NUL"}) {
        SCOPED_TRACE(pszDevice);
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH), SendArgs(7, pszDevice));
        EXPECT_EQ(run.Finish(), 6);
        EXPECT_NE(run.Out().find("Not a regular file"), std::string::npos) << run.Out();
    }
}
#endif

TEST(SendNames, APathOver260CharactersIsSent)
{
    // A process of its own: under wine the in-process MCU never heard this
    // client's close, so its line for the transfer never came.
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    const std::string strFolder = MakeFolderPast260(dir.Path(), "\u8868");
    ASSERT_FALSE(strFolder.empty());
    const std::string strPath = Native(strFolder + "/long-path.hvp");
    ASSERT_GT(KitUtf16FromUtf8(strPath).size(), 300u);
    CTempDir::MakeFileAt(strPath, 4000);

    CProgramRun run(QStringLiteral(RESCUE_SEND_PATH), SendArgs(peer.GetPort(), strPath));
    EXPECT_EQ(run.Finish(), 0) << run.Err();
    ASSERT_TRUE(peer.WaitForLine("done "));
    EXPECT_EQ(LineField(peer.FindLine("done "), "name"), "long-path.hvp");
    EXPECT_EQ(LineField(peer.FindLine("done "), "sha256"), Sha256Hex(strPath));
}
} // namespace
