// Saving received files: names from the network never reach outside the save
// folder, and a file appears under its name only when it is complete.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "peer/PeerFileSink.h"
#include "support/PacketBytes.h"
#include "support/PeerProcess.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
const std::string PEER = "127.0.0.1:5555";
const std::string MCU = "127.0.0.1:7777"; // where the client reached it

// Every entry of a folder, hidden ones included.
// Paths and names in UTF-8, as the program keeps them.
std::filesystem::path FsPath(const std::string& strUtf8)
{
    return std::filesystem::path(std::u8string(strUtf8.begin(), strUtf8.end()));
}

std::vector<std::string> Entries(const std::string& strDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(strDir))) {
        const std::u8string strName = entry.path().filename().u8string();
        names.emplace_back(strName.begin(), strName.end());
    }
    return names;
}

Bytes ReadAll(const std::string& strPath)
{
    std::ifstream in(FsPath(strPath), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct SSaveRun
{
    std::vector<std::string> errors, infos;
    std::optional<std::uint8_t> status; // of the result the session sent
};

// One connection's bytes through a session that saves into dir, keeping at
// most nMaxBytes.
SSaveRun RunSaving(const CSaveDir& dir, const Bytes& bytes, const SPeerOptions& options = {},
                   std::uint64_t nMaxBytes = CPeerDirSink::DEFAULT_MAX_BYTES)
{
    CPeerDirSink sink(dir, nMaxBytes);
    CPeerSession session(options, PEER, MCU, &sink);
    session.Feed(bytes);
    SSaveRun run;
    for (const auto& action : session.TakeActions())
        if (action.resultStatus)
            run.status = action.resultStatus;
    session.Finish();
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
        EXPECT_TRUE(run.errors[0].ends_with("; not saving; the result will carry status 3 mcu=" + MCU))
            << run.errors[0];
        EXPECT_EQ(run.status, 3);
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

TEST(PeerSave, NamesStartingWithADotOrADashAreStoredWithAnUnderscore)
{
    const struct
    {
        std::string strAnnounced, strStored;
    } rows[] = {
        {".bash_profile", "_.bash_profile"},
        {"-rf", "_-rf"},
        {"..x", "_..x"},
        {"-", "_-"},
        {".", ""}, // refused before any of this
        {"rescue.hvp", "rescue.hvp"},
        {"_a", "_a"},
        {"a.-b", "a.-b"},
    };
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strAnnounced);
        if (row.strStored.empty()) {
            EXPECT_NE(CheckAnnouncedName(row.strAnnounced), "");
            continue;
        }
        EXPECT_EQ(StoredFileName(row.strAnnounced), row.strStored);
        const Bytes file = Pattern(100);
        SSaveRun run = RunSaving(dir, StartMsg(row.strAnnounced) + Transfer(file));
        EXPECT_TRUE(run.errors.empty()) << run.errors[0];
        // The line names both: what the client announced, where it went.
        EXPECT_EQ(run.infos, std::vector<std::string>{"saved peer=" + PEER + " name=" + row.strAnnounced +
                                                      " bytes=100 file=" + row.strStored + " mcu=" + MCU});
        EXPECT_EQ(run.status, RESULT_SUCCESS);
        EXPECT_EQ(ReadAll(tmp.File(row.strStored)), file);

        // Taken like any name: the file there is kept as it was.
        run = RunSaving(dir, StartMsg(row.strAnnounced) + Transfer(Pattern(7)));
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_NE(run.errors[0].find(": a file named " + row.strStored + " already exists"),
                  std::string::npos)
            << run.errors[0];
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(ReadAll(tmp.File(row.strStored)), file);
    }
    // Nothing but the stored names: no dotted or dashed entry, no leftover.
    for (const auto& strEntry : Entries(tmp.Path()))
        EXPECT_TRUE(!strEntry.starts_with('.') && !strEntry.starts_with('-')) << strEntry;
}

TEST(PeerSave, AFileOverTheSizeCapIsDroppedAndAnsweredAsAFailure)
{
    const struct
    {
        std::uint64_t nCap;
        std::size_t nSize;
        std::uint8_t nFailedStatus;
        bool bSaved;
    } rows[] = {
        {2048, 2048, 3, true}, {2048, 2049, 3, false}, {2048, 50000, 9, false},
        {0, 0, 3, true},       {0, 1, 200, false},
    };
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.nSize) + " bytes, cap " + std::to_string(row.nCap));
        SPeerOptions options;
        options.nSaveFailedStatus = row.nFailedStatus;
        const SSaveRun run =
            RunSaving(dir, StartMsg("capped.hvp") + Transfer(Pattern(row.nSize)), options, row.nCap);
        if (row.bSaved) {
            EXPECT_TRUE(run.errors.empty()) << run.errors[0];
            EXPECT_EQ(run.status, RESULT_SUCCESS);
            EXPECT_EQ(std::filesystem::file_size(FsPath(tmp.File("capped.hvp"))), row.nSize);
            std::filesystem::remove(FsPath(tmp.File("capped.hvp")));
        } else {
            ASSERT_EQ(run.errors.size(), 1u);
            EXPECT_EQ(run.errors[0], "not saved peer=" + PEER +
                                         " name=capped.hvp: the file grew past the cap of " +
                                         std::to_string(row.nCap) +
                                         " bytes (--save-max); the partial file was removed; the result will "
                                         "carry status " +
                                         std::to_string(row.nFailedStatus) + " mcu=" + MCU);
            EXPECT_EQ(run.status, row.nFailedStatus);
        }
        EXPECT_TRUE(Entries(tmp.Path()).empty());
    }
}

TEST(PeerSave, LeftoversOfEndedRunsGoAndFilesBeingWrittenStay)
{
    CTempDir tmp;
    CSaveDir dir;
    ASSERT_TRUE(dir.Open(tmp.Path()));
    // Being written, here or by another process saving into the same folder:
    // what tells them apart is that it is held, not whose id its name holds.
    CSaveFile held(dir);
    ASSERT_TRUE(held.Create());
    ASSERT_TRUE(held.Write(Pattern(100)));
    // Left by runs that were killed.
    tmp.MakeFile(".rescue-peer-4242-7.part", 100);
    const std::string strHeld = held.GetTempName();
    const std::string strPid = strHeld.substr(13, strHeld.find('-', 13) - 13);
    tmp.MakeFile(".rescue-peer-" + strPid + "-99999.part", 10); // the id of a running one
    // Not the saving's own.
    const std::vector<std::string> others = {".rescue-peer-notes", "rescue-peer-1-1.part",
                                             ".rescue-peer-.part", "x.part"};
    for (const auto& strName : others)
        tmp.MakeFile(strName, 3);

    CSaveDir other;
    ASSERT_TRUE(other.Open(tmp.Path()));
    EXPECT_EQ(other.RemoveLeftovers(), 2);
    auto entries = Entries(tmp.Path());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = others;
    expected.push_back(held.GetTempName());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(other.RemoveLeftovers(), 0);

    ASSERT_TRUE(held.Publish("held.hvp"));
    EXPECT_EQ(ReadAll(tmp.File("held.hvp")), Pattern(100));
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
    EXPECT_EQ(run.infos, std::vector<std::string>{"saved peer=" + PEER +
                                                  " name=rescue.hvp bytes=5000 file=rescue.hvp mcu=" + MCU});
    EXPECT_EQ(run.status, RESULT_SUCCESS);
    EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{"rescue.hvp"});
    EXPECT_EQ(ReadAll(tmp.File("rescue.hvp")), first);

    run = RunSaving(dir, StartMsg("rescue.hvp") + Transfer(Pattern(10)));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "not saved peer=" + PEER +
                                 " name=rescue.hvp: a file named rescue.hvp already exists in " + tmp.Path() +
                                 "; it is kept as it was; the result will carry status 3 mcu=" + MCU);
    // A file the MCU could not keep is no success.
    EXPECT_EQ(run.status, 3);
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
        CPeerSession session(SPeerOptions{}, PEER, MCU, &sink);
        session.Feed(StartMsg("cut.hvp") + DataMsg(5, Pattern(1024)));
        // Received bytes go to a hidden temporary file, never under the name.
        const auto entries = Entries(tmp.Path());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with("."));
        session.Finish();
        const auto log = session.TakeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(
            log[0].strText,
            "not saved peer=" + PEER +
                " name=cut.hvp: the connection ended before MSG_END; the partial file was removed mcu=" +
                MCU);
    }
    EXPECT_TRUE(Entries(tmp.Path()).empty());
    // A session dropped without Finish cleans up as well.
    {
        CPeerDirSink sink(dir);
        CPeerSession session(SPeerOptions{}, PEER, MCU, &sink);
        session.Feed(StartMsg("cut.hvp") + DataMsg(5, Pattern(10)));
    }
    EXPECT_TRUE(Entries(tmp.Path()).empty());
}

#ifdef _WIN32
namespace {
std::wstring Wide(const std::string& strUtf8)
{
    return FsPath(strUtf8).wstring();
}

std::string Backslashed(std::string strPath)
{
    std::replace(strPath.begin(), strPath.end(), '/', '\\');
    return strPath;
}

DWORD AttributesOf(const std::string& strPath)
{
    return ::GetFileAttributesW(Wide(strPath).c_str());
}

constexpr DWORD NOT_ORDINARY =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
} // namespace

// A published file is an ordinary one (the temporary file's hidden attribute
// does not survive the rename), whichever form the folder was given in: the
// \\?\ form is taken as it stands, and a folder may have letters the ANSI code
// page has none for.
TEST(PeerSave, PublishedFileIsAnOrdinaryVisibleFileInEveryFolderForm)
{
    const std::string SUB = "/\u03a9-\u8868";
    struct SFolderRow
    {
        const char* pszWhat;
        std::string strGiven; // appended to the scratch folder's path (with \\?\ before it: bLong)
        bool bLong;
        std::string strWhere; // where the file lands, below the scratch folder
    };
    const SFolderRow rows[] = {
        {"as the system gives it", "", false, ""},
        {"a trailing separator", "\\", false, ""},
        {"the \\\\?\\ form", "", true, ""},
        {"the \\\\?\\ form of a folder with Greek and CJK letters", SUB, true, SUB},
        {"Greek and CJK letters", SUB, false, SUB},
    };
    for (const SFolderRow& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        CTempDir tmp;
        if (!row.strWhere.empty())
            ASSERT_TRUE(std::filesystem::create_directory(Wide(tmp.Path() + row.strWhere)));
        const std::u8string strAbsolute = std::filesystem::absolute(FsPath(tmp.Path())).u8string();
        const std::string strBase = Backslashed(std::string(strAbsolute.begin(), strAbsolute.end()));
        const std::string strGiven =
            (row.bLong ? "\\\\?\\" + strBase : tmp.Path()) + Backslashed(row.strGiven);
        CSaveDir dir;
        ASSERT_TRUE(dir.Open(strGiven)) << strGiven << ": " << dir.GetLastError();
        CSaveFile file(dir);
        ASSERT_TRUE(file.Create());
        EXPECT_NE(AttributesOf(tmp.Path() + row.strWhere + "/" + file.GetTempName()) & FILE_ATTRIBUTE_HIDDEN,
                  0u);
        ASSERT_TRUE(file.Write(Pattern(100)));
        ASSERT_TRUE(file.Publish("rescue.hvp")) << file.GetLastError();

        const std::string strSaved = tmp.Path() + row.strWhere + "/rescue.hvp";
        const DWORD nAttributes = AttributesOf(strSaved);
        ASSERT_NE(nAttributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(nAttributes & NOT_ORDINARY, 0u) << std::hex << nAttributes;
        EXPECT_EQ(ReadAll(strSaved), Pattern(100));
        EXPECT_EQ(Entries(tmp.Path() + row.strWhere), std::vector<std::string>{"rescue.hvp"});
    }
}

// The rename through the open handle never replaces: whatever holds the name
// is kept as it was, the temporary file is gone, and a name that was taken says
// so.
TEST(PeerSave, PublishNeverReplacesWhatHoldsTheName)
{
    enum class EHolder
    {
        None,
        File,
        HiddenFile,
        ReadOnlyFile,
        Folder
    };
    struct SRenameRow
    {
        const char* pszWhat;
        EHolder eHolder;
        std::string strHeld; // the existing entry's name
        bool bPublished;
    };
    const SRenameRow rows[] = {
        {"a free name", EHolder::None, "", true},
        {"a file of that name", EHolder::File, "rescue.hvp", false},
        {"a file of that name in other letter case", EHolder::File, "RESCUE.HVP", false},
        {"a hidden file of that name", EHolder::HiddenFile, "rescue.hvp", false},
        {"a read-only file of that name", EHolder::ReadOnlyFile, "rescue.hvp", false},
        {"a folder of that name", EHolder::Folder, "rescue.hvp", false},
    };
    for (const SRenameRow& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        CTempDir tmp;
        const std::string strHeld = tmp.Path() + "/" + row.strHeld;
        if (row.eHolder == EHolder::Folder)
            ASSERT_TRUE(std::filesystem::create_directory(Wide(strHeld)));
        else if (row.eHolder != EHolder::None)
            tmp.MakeFile(row.strHeld, 10);
        if (row.eHolder == EHolder::HiddenFile || row.eHolder == EHolder::ReadOnlyFile) {
            const DWORD nSet =
                row.eHolder == EHolder::HiddenFile ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_READONLY;
            ASSERT_TRUE(::SetFileAttributesW(Wide(strHeld).c_str(), nSet));
        }
        const DWORD nHeldAttributes = row.eHolder == EHolder::None ? 0 : AttributesOf(strHeld);

        CSaveDir dir;
        ASSERT_TRUE(dir.Open(tmp.Path()));
        CSaveFile file(dir);
        ASSERT_TRUE(file.Create());
        ASSERT_TRUE(file.Write(Pattern(100)));
        EXPECT_EQ(file.Publish("rescue.hvp"), row.bPublished);
        EXPECT_EQ(file.WasNameTaken(), !row.bPublished) << file.GetLastError();
        EXPECT_EQ(Entries(tmp.Path()), std::vector<std::string>{row.bPublished ? "rescue.hvp" : row.strHeld});
        if (row.eHolder == EHolder::None)
            continue;
        EXPECT_EQ(AttributesOf(strHeld), nHeldAttributes);
        if (row.eHolder != EHolder::Folder) {
            EXPECT_EQ(std::filesystem::file_size(Wide(strHeld)), 10u);
        }
        ::SetFileAttributesW(Wide(strHeld).c_str(), FILE_ATTRIBUTE_NORMAL); // so the scratch folder can go
    }
}
#endif
