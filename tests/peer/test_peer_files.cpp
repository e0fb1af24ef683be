// Saving received files: names from the network never reach outside the save
// folder, and a file appears under its name only when it is complete.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "peer/PeerFileSink.h"
#include "support/PacketBytes.h"
#include "support/PeerProcess.h"

namespace {
const std::string PEER = "127.0.0.1:5555";

// Every entry of a folder, hidden ones included.
std::vector<std::string> Entries(const std::string& strDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strDir))
        names.push_back(entry.path().filename().string());
    return names;
}

Bytes ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct SSaveRun
{
    std::vector<std::string> errors, infos;
};

// One connection's bytes through a session that saves into dir.
SSaveRun RunSaving(const CSaveDir& dir, const Bytes& bytes)
{
    CPeerDirSink sink(dir);
    CPeerSession session(SPeerOptions{}, PEER, &sink);
    session.Feed(bytes);
    session.Finish();
    SSaveRun run;
    for (const auto& line : session.TakeLog())
        (line.bError ? run.errors : run.infos).push_back(line.strText);
    return run;
}

Bytes StartFor(const std::string& strName)
{
    // Only 127 name bytes fit a well-formed field; a longer name comes as a
    // field without its terminating zero.
    return strName.size() < FILE_NAME_FIELD_LEN ? StartMsg(strName) : UnterminatedStartMsg(strName[0]);
}
} // namespace

TEST(PeerSave, HostileNamesAreRefusedAndLeaveNothingOnDisk)
{
    const std::string cases[] = {
        "../x", "..\\x", "/etc/x", "a/b", "", std::string(300, 'a'), "a\nb", "\x01x", "x\x7F", ".", "..",
    };
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    for (const auto& strName : cases) {
        SCOPED_TRACE(EscapeForLog(strName));
        EXPECT_NE(CheckAnnouncedName(strName), "");
        const SSaveRun run = RunSaving(dir, StartFor(strName) + Transfer(Pattern(3000)));
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_TRUE(run.errors[0].starts_with("refused peer=" + PEER + " name=")) << run.errors[0];
        EXPECT_TRUE(run.errors[0].ends_with("; not saving")) << run.errors[0];
        EXPECT_TRUE(Entries(tmp.Path()).empty());
    }
}

TEST(PeerSave, PlainNamesAreAccepted)
{
    for (const std::string strName :
         {"rescue.hvp", "a b.hvp", ".hidden", "..x", "\xC3\xA9t\xC3\xA9.hvp", "-"})
        EXPECT_EQ(CheckAnnouncedName(strName), "") << strName;
    EXPECT_EQ(CheckAnnouncedName(std::string(127, 'n')), "");
}

TEST(PeerSave, FolderLayerRefusesAnythingButOneEntry)
{
    const std::string cases[] = {"", ".", "..", "../x", "/etc/x", "a/b", std::string("a\0b", 3)};
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    for (const auto& strName : cases) {
        SCOPED_TRACE(EscapeForLog(strName));
        EXPECT_FALSE(IsSingleEntryName(strName));
        CSaveFile file(dir);
        ASSERT_TRUE(file.Create());
        ASSERT_TRUE(file.Write(Pattern(10)));
        EXPECT_FALSE(file.Publish(strName));
        EXPECT_FALSE(file.WasNameTaken());
        EXPECT_TRUE(Entries(tmp.Path()).empty());
    }
}

#ifdef _WIN32
// What Windows adds to the one rule: device names that are no files (with or
// without an extension), names it silently changes (trailing dots and spaces),
// alternate streams (':') and the characters it keeps out of names. Each is
// refused before anything is received, and the folder layer refuses it too.
TEST(PeerSave, NamesWindowsReservesOrChangesAreRefused)
{
    const std::string cases[] = {
        "CON",
        "con",
        "NUL",
        "nul.hvp",
        "AUX",
        "PRN.txt",
        "COM1",
        "com9.hvp",
        "LPT1",
        "LPT1.hvp",
        "CON .hvp",
        "CONOUT$",
        "rescue.",
        "rescue ",
        "rescue. .",
        "a:b",
        "rescue.hvp:hidden",
        "rescue.hvp::$DATA",
        "a*b",
        "a?b",
        "a|b",
        "a<b",
        "a>b",
        "a\"b",
    };
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    for (const auto& strName : cases) {
        SCOPED_TRACE(EscapeForLog(strName));
        EXPECT_FALSE(IsSingleEntryName(strName));
        EXPECT_NE(CheckAnnouncedName(strName), "");
        const SSaveRun run = RunSaving(dir, StartFor(strName) + Transfer(Pattern(300)));
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_TRUE(run.errors[0].starts_with("refused peer=" + PEER + " name=")) << run.errors[0];

        CSaveFile file(dir);
        ASSERT_TRUE(file.Create());
        ASSERT_TRUE(file.Write(Pattern(10)));
        EXPECT_FALSE(file.Publish(strName));
        EXPECT_FALSE(file.WasNameTaken());
        EXPECT_TRUE(Entries(tmp.Path()).empty());
    }
    // Near misses are plain names.
    for (const std::string strName : {"CONSOLE.hvp", "COM10", "LPT", "nul-image.hvp", "a.b.c", "x.hvp"})
        EXPECT_TRUE(IsSingleEntryName(strName)) << strName;
}
#endif

TEST(PeerSave, CompleteTransferIsStoredOnceAndNeverOverwritten)
{
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    const Bytes first = Pattern(5000);
    SSaveRun run = RunSaving(dir, StartMsg("rescue.hvp") + Transfer(first));
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.infos, std::vector<std::string>{"saved peer=" + PEER + " name=rescue.hvp bytes=5000"});
    EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{"rescue.hvp"});
    EXPECT_EQ(ReadAll(tmp.File("rescue.hvp")), first);

    run = RunSaving(dir, StartMsg("rescue.hvp") + Transfer(Pattern(10)));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "not saved peer=" + PEER +
                                 " name=rescue.hvp: a file of that name already exists in " + tmp.Path() +
                                 "; it is kept as it was");
    EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{"rescue.hvp"});
    EXPECT_EQ(ReadAll(tmp.File("rescue.hvp")), first);
}

TEST(PeerSave, ExistingLinkIsNeitherFollowedNorReplaced)
{
    CTempDir tmp, outside;
    const std::string strTarget = outside.MakeFile("target", 10);
    std::error_code ec;
    std::filesystem::create_symlink(strTarget, tmp.File("link.hvp"), ec);
    if (ec)
        GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    const SSaveRun run = RunSaving(dir, StartMsg("link.hvp") + Transfer(Pattern(3000)));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("already exists"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(strTarget), 10u);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.File("link.hvp")));
    EXPECT_EQ(Entries(tmp.Path()).size(), 1u);
}

TEST(PeerSave, UnfinishedTransferLeavesNoFile)
{
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    {
        CPeerDirSink sink(dir);
        CPeerSession session(SPeerOptions{}, PEER, &sink);
        session.Feed(StartMsg("cut.hvp") + DataMsg(5, Pattern(1024)));
        // Received bytes go to a hidden temporary file, never under the name.
        const auto entries = Entries(tmp.Path());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with("."));
        session.Finish();
        const auto log = session.TakeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].strText,
                  "not saved peer=" + PEER +
                      " name=cut.hvp: the connection ended before MSG_END; the partial file was removed");
    }
    EXPECT_TRUE(Entries(tmp.Path()).empty());
    // A session dropped without Finish cleans up as well.
    {
        CPeerDirSink sink(dir);
        CPeerSession session(SPeerOptions{}, PEER, &sink);
        session.Feed(StartMsg("cut.hvp") + DataMsg(5, Pattern(10)));
    }
    EXPECT_TRUE(Entries(tmp.Path()).empty());
}
