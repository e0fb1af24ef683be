// rescue-send as a script runs it with such names: the path comes in through
// the system's command line (UTF-16 on Windows), the MCU receives the tabled
// bytes, a changed name is warned of, and what the tool writes to a pipe (its
// summary, its JSON) is the path's own text in UTF-8.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "NameRows.h"
#include "kit/ErrorText.h"
#include "kit/UnicodeText.h"
#include "support/PeerHost.h"
#include "support/PeerProcess.h"
#include "support/PlatformErrors.h"
#include "support/ProgramRun.h"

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

TEST(SendNames, TheSummaryAndJsonNameThePathInItsOwnText)
{
    CTempDir dir;
    const std::string strFolder = dir.Path() + "/Jos\u00e9 \u0141ukasz \u8868";
    ASSERT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
    const std::string strPath = Native(strFolder + "/\U0001F600 \u0416 a\uFF3C"
                                                   "b-missing.hvp");
    const std::string strError =
        "Cannot open the file " + strPath + " (" + GetSystemErrorText(ERR_NO_SUCH_FILE) + ")";

    CProgramRun plain(QStringLiteral(RESCUE_SEND_PATH), SendArgs(7, strPath));
    EXPECT_EQ(plain.Finish(), 6);
    EXPECT_EQ(plain.Out(), "127.0.0.1: " + strError + "\n");
    EXPECT_EQ(plain.Err().rfind("rescue-send: 1 address in ", 0), 0u) << plain.Err();

    CProgramRun json(QStringLiteral(RESCUE_SEND_PATH), QStringList{"--json"} + SendArgs(7, strPath));
    EXPECT_EQ(json.Finish(), 6);
    // The first line is the address's error; its end and the run's summary follow.
    const std::string strFirst = json.Out().substr(0, json.Out().find('\n'));
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(strFirst));
    ASSERT_TRUE(doc.isObject()) << json.Out();
    EXPECT_EQ(doc.object().value("event").toString(), "error");
    EXPECT_EQ(doc.object().value("message").toString(), KitQStringFromUtf8(strError));
    // Raw UTF-8 in the line (JSON escapes only the backslashes), not a
    // replacement character anywhere.
    std::string strEscaped;
    for (const char c : strPath)
        strEscaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(json.Out().find(strEscaped), std::string::npos) << json.Out();
    EXPECT_EQ(json.Out().find("\xEF\xBF\xBD"), std::string::npos) << json.Out();
    EXPECT_EQ(json.Err().rfind("127.0.0.1: " + strError + "\nrescue-send: 1 address in ", 0), 0u)
        << json.Err();
}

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
