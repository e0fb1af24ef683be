// The bytes the MCU receives for a file name, in the system's code page: the
// pure rule first, then through a real client socket to the real simulated MCU.
#include <gtest/gtest.h>

#include <QDir>

#include "NameRows.h"
#include "kit/UnicodeText.h"
#include "protocol/Messages.h"
#include "support/ClientHarness.h"
#include "transfer/AnnouncedName.h"

namespace {
#ifdef _WIN32
const char* const FOLDERS[] = {"C:\\Users\\Jos\u00e9\\Packets\\", "C:/Users/tech/Packets/",
                               "\\\\server\\share\\", "relative\\"};
const char SEP = '\\';
#else
const char* const FOLDERS[] = {"/home/jos\u00e9/packets/", "relative/"};
const char SEP = '/';
#endif

#define SKIP_UNLESS_TABLED()                                                                                 \
    if (!AnnouncedHere(NameRows().front()))                                                                  \
    GTEST_SKIP() << "the table has no column for code page " << KitCodePageNumber()

TEST(AnnouncedName, IsThePathInTheCodePageCutAfterItsLastSeparator)
{
    SKIP_UNLESS_TABLED();
    for (const SNameRow& row : NameRows()) {
        const SAnnounced& expected = *AnnouncedHere(row);
        for (const char* pszFolder : FOLDERS) {
            std::string strPath = pszFolder;
            if (!row.strFolder.empty())
                strPath += row.strFolder + SEP;
            strPath += row.strName;
            SCOPED_TRACE(std::string(row.pszWhat) + ": " + strPath);
            const SAnnouncedName name = AnnouncedName(strPath);
            EXPECT_EQ(EscapedAsThePeerWritesIt(name.strBytes), EscapedAsThePeerWritesIt(expected.strBytes));
            EXPECT_EQ(name.IsChanged(), expected.bChanged);
            EXPECT_EQ(AnnouncedNameNote(name).empty(), !expected.bChanged);
            // What the status line and rescue-send show is what the MCU reads.
            EXPECT_EQ(name.strShown, KitUtf8FromCodePage(expected.strBytes));
        }
    }
}

TEST(AnnouncedName, ANameOfExactly127BytesIsNotCut)
{
    const std::string strName = std::string(123, 'n') + ".hvp";
    const SAnnouncedName name = AnnouncedName(std::string("folder") + SEP + strName);
    EXPECT_EQ(name.strBytes, strName);
    EXPECT_FALSE(name.IsChanged());
    const SAnnouncedName longer = AnnouncedName(std::string("folder") + SEP + "n" + strName);
    EXPECT_EQ(longer.strBytes, "n" + strName.substr(0, 126));
    EXPECT_TRUE(longer.bCut);
    EXPECT_FALSE(longer.bReplaced);
    EXPECT_EQ(AnnouncedNameNote(longer), "the MCU will see a changed name: " + longer.strBytes);
}

// The name is the opened file's: Windows drops a trailing dot or space as it
// opens a path (and so sends trail.hvp's bytes), the \\?\ form keeps them, and
// Linux opens every byte as it stands. The note says so where it differs from
// what was typed.
TEST(AnnouncedName, IsTheNameOfTheFileTheSystemOpens)
{
    const struct
    {
        const char* pszPath;
        const char* pszAnnounced;
    } cases[] = {
#ifdef _WIN32
        {"C:\\data\\plain\\trail.hvp.", "trail.hvp"},         {"C:\\data\\plain\\trail.hvp ", "trail.hvp"},
        {"C:\\data\\plain\\trail.hvp. . ", "trail.hvp"},      {"relative/trail.hvp.", "trail.hvp"},
        {"\\\\?\\C:\\data\\plain\\trail.hvp.", "trail.hvp."}, {"C:\\data\\plain\\Trail.HVP", "Trail.HVP"},
        {"C:\\data\\plain\\trail.hvp", "trail.hvp"},
#else
        {"/data/plain/trail.hvp.", "trail.hvp."},
        {"/data/plain/trail.hvp ", "trail.hvp "},
        {"/data/plain/trail.hvp", "trail.hvp"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPath);
        const SAnnouncedName name = AnnouncedName(c.pszPath);
        EXPECT_EQ(name.strBytes, c.pszAnnounced);
        const bool bChanged = std::string(FileNameFromPath(c.pszPath)) != c.pszAnnounced;
        EXPECT_EQ(name.bOpenedAs, bChanged);
        EXPECT_EQ(AnnouncedNameNote(name),
                  bChanged ? std::string("the MCU will see a changed name: ") + c.pszAnnounced
                           : std::string());
    }
}

#ifndef _WIN32
// On Linux a backslash is a character of a name; the MCU still sees only what
// follows it, and the operator is told so.
TEST(AnnouncedName, ABackslashInALinuxNameIsNoted)
{
    const SAnnouncedName name = AnnouncedName("/srv/site A\\unit 3 %1.hvp");
    EXPECT_EQ(name.strBytes, "unit 3 %1.hvp");
    EXPECT_TRUE(name.bSplit);
    EXPECT_EQ(AnnouncedNameNote(name), "the MCU will see a changed name: unit 3 %1.hvp");
    EXPECT_FALSE(AnnouncedName("/srv/site A/unit 3 %1.hvp").IsChanged())
        << "a folder's separator changes nothing";
}
#endif

// Each name through a real client socket: the file is made, opened and sent,
// and the simulated MCU reports the name bytes it received.
TEST(AnnouncedName, TheMcuReceivesTheTabledBytes)
{
    SKIP_UNLESS_TABLED();
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    std::size_t nDone = 0;
    for (const SNameRow& row : NameRows()) {
        SCOPED_TRACE(row.pszWhat);
        std::string strFolder = dir.Path();
        if (!row.strFolder.empty()) {
            strFolder += "/" + row.strFolder;
            ASSERT_TRUE(QDir().mkpath(KitQStringFromUtf8(strFolder)));
        }
        const std::string strPath = strFolder + "/" + row.strName;
        CTempDir::MakeFileAt(strPath, 2000);
        CClientRun run;
        run.boxes.Script({IDNO});
        run.Start(strPath, peer.GetPort());
        ASSERT_TRUE(run.WaitClosed());
        ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() > nDone; }));
        const std::string strLine = peer.LinesWith("done ")[nDone++];
        EXPECT_EQ(LineField(strLine, "name"), EscapedAsThePeerWritesIt(AnnouncedHere(row)->strBytes));
        EXPECT_EQ(LineField(strLine, "bytes"), "2000");
        EXPECT_EQ(LineField(strLine, "status"), "0");
    }
}

// Past MAX_PATH (260 characters): the manifest declares the programs
// long-path aware, and the kit gives the system the \\?\ form. wine may take
// such paths either way; a real Windows machine is where this row counts.
TEST(AnnouncedName, APathOver260CharactersOpensAndSends)
{
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    CTempDir dir;
    const std::string strFolder = MakeFolderPast260(dir.Path(), "\u0141");
    ASSERT_FALSE(strFolder.empty());
    const std::string strPath = strFolder + "/long-path.hvp";
    ASSERT_GT(KitUtf16FromUtf8(strPath).size(), 300u);
    CTempDir::MakeFileAt(strPath, 5000);
    CClientRun run;
    run.boxes.Script({IDNO});
    run.Start(strPath, peer.GetPort());
    ASSERT_TRUE(run.WaitClosed());
    ASSERT_TRUE(peer.WaitForLine("done "));
    const std::string strLine = peer.FindLine("done ");
    EXPECT_EQ(LineField(strLine, "name"), "long-path.hvp");
    EXPECT_EQ(LineField(strLine, "bytes"), "5000");
    EXPECT_EQ(LineField(strLine, "sha256"), Sha256Hex(strPath));
}
} // namespace
