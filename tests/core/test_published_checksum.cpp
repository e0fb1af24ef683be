// Reading a published SHA-256 in every form vendors and sha256sum write it, and
// the look beside an image that the dialog and rescue-send share.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/TestFiles.h"
#include "transfer/PublishedChecksum.h"

namespace {
// No test here hashes an image. A is handed over as the image's digest and B serves as one that
// differs, both in the lower case that the readers are expected to return.
const std::string A = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string B = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Shifts only a to f and leaves the digits alone, so "9f86" becomes "9F86".
std::string Upper(std::string str)
{
    for (char& c : str)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return str;
}

// The name in a tag line runs to the last ") = ", so "SHA256 (a) = b.hvp) = " names "a) = b.hvp".
// A leading backslash switches escapes on: a doubled backslash gives one, \n gives a line feed,
// and an unknown escape such as \q refuses the whole line rather than giving a wrong name.
TEST(PublishedChecksum, EachFormOfAChecksumLineGivesItsDigestAndName)
{
    const struct
    {
        const char* pszName;
        std::string strLine;
        // nullopt means the line is refused. An empty name in a value means a bare digest, which
        // is accepted.
        std::optional<SChecksumLine> expected;
    } cases[] = {
        {"bare", A, SChecksumLine{A, ""}},
        {"bare in upper case, spaces around", "  " + Upper(A) + " \t", SChecksumLine{A, ""}},
        {"text form", A + "  system.hvp", SChecksumLine{A, "system.hvp"}},
        {"binary form", A + " *system.hvp", SChecksumLine{A, "system.hvp"}},
        {"one space", A + " system.hvp", SChecksumLine{A, "system.hvp"}},
        {"a Windows line end", A + "  system.hvp\r", SChecksumLine{A, "system.hvp"}},
        {"a name with spaces", A + "  my system.hvp", SChecksumLine{A, "my system.hvp"}},
        {"tag form", "SHA256 (system.hvp) = " + A, SChecksumLine{A, "system.hvp"}},
        {"tag form, a name with a paren", "SHA256 (a) = b.hvp) = " + A, SChecksumLine{A, "a) = b.hvp"}},
        {"escaped name", "\\" + A + "  back\\\\slash\\nline", SChecksumLine{A, "back\\slash\nline"}},
        {"escaped tag form", "\\SHA256 (a\\\\b) = " + A, SChecksumLine{A, "a\\b"}},
        {"a bad escape", "\\" + A + "  a\\qb", std::nullopt},
        {"escaped bare digest", "\\" + A, std::nullopt},
        {"one digit short", A.substr(1) + "  system.hvp", std::nullopt},
        {"one digit long", A + "0  system.hvp", std::nullopt},
        {"a digit that is no hex", "g" + A.substr(1), std::nullopt},
        {"spaces after a bare digest", A + "  ", SChecksumLine{A, ""}},
        {"no name after the star", A + " *", std::nullopt},
        {"another hash's tag", "MD5 (system.hvp) = d41d8cd98f00b204e9800998ecf8427e", std::nullopt},
        {"tag form, no name", "SHA256 () = " + A, std::nullopt},
        {"tag form, a short digest", "SHA256 (system.hvp) = " + A.substr(2), std::nullopt},
        {"a comment", "# made by the vendor", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto line = ReadChecksumLine(c.strLine);
        // Has to be an ASSERT: it leaves the test when only one side has a value, so the reads
        // through c.expected below never touch an empty optional.
        ASSERT_EQ(line.has_value(), c.expected.has_value());
        if (line) {
            EXPECT_EQ(line->strDigest, c.expected->strDigest);
            EXPECT_EQ(line->strName, c.expected->strName);
        }
    }
}

// The same text can be judged differently by the kind of file. A sidecar belongs to the image, so
// a lone line counts whatever name it carries, as after a rename; with several lines the name
// decides. A listing may be about other files, so there the name always decides.
TEST(PublishedChecksum, AFileGivesTheDigestsOfTheImageByItsBareName)
{
    // Two lines on purpose: a single one in a sidecar would be taken as the image's, whatever its
    // name.
    const std::string strSumsOfOthers = B + "  other.hvp\n" + B + "  notes.txt\n";
    const struct
    {
        const char* pszName;
        std::string strText;
        EChecksumFile eFile;
        std::vector<std::string> digests;
        // True where a sidecar yields no digest, since it should have had one. A listing without
        // the image's line is merely silent: no digests, and not unreadable.
        bool bUnreadable;
    } cases[] = {
        {"sidecar: bare", A + "\n", EChecksumFile::Sidecar, {A}, false},
        {"sidecar: no line end, a byte-order mark", "\xEF\xBB\xBF" + A, EChecksumFile::Sidecar, {A}, false},
        {"sidecar: text form", A + "  system.hvp\n", EChecksumFile::Sidecar, {A}, false},
        {"sidecar: binary form", A + " *system.hvp\n", EChecksumFile::Sidecar, {A}, false},
        {"sidecar: tag form", "SHA256 (system.hvp) = " + A + "\n", EChecksumFile::Sidecar, {A}, false},
        {"sidecar: made for the name before a rename",
         A + "  vendor-1.2.hvp\n",
         EChecksumFile::Sidecar,
         {A},
         false},
        {"sidecar: several lines, the image's among them",
         strSumsOfOthers + A + "  system.hvp\n",
         EChecksumFile::Sidecar,
         {A},
         false},
        {"sidecar: several lines, none the image's", strSumsOfOthers, EChecksumFile::Sidecar, {}, true},
        {"sidecar: empty", "", EChecksumFile::Sidecar, {}, true},
        {"sidecar: no digest in it", "<html>Not found</html>\n", EChecksumFile::Sidecar, {}, true},
        {"listing: the image's line",
         strSumsOfOthers + A + "  system.hvp\n",
         EChecksumFile::Listing,
         {A},
         false},
        {"listing: a Windows listing",
         B + " *other.hvp\r\n" + A + " *system.hvp\r\n",
         EChecksumFile::Listing,
         {A},
         false},
        {"listing: in a folder", A + "  ./boot/system.hvp\n", EChecksumFile::Listing, {A}, false},
        {"listing: tag form", "SHA256 (system.hvp) = " + A + "\n", EChecksumFile::Listing, {A}, false},
        {"listing: the image twice, another digest too",
         A + "  system.hvp\n" + B + "  system.hvp\n",
         EChecksumFile::Listing,
         {A, B},
         false},
        {"listing: a name that only ends like it",
         A + "  old-system.hvp\n",
         EChecksumFile::Listing,
         {},
         false},
        {"listing: others only", strSumsOfOthers, EChecksumFile::Listing, {}, false},
        {"listing: one line of another file", B + "  other.hvp\n", EChecksumFile::Listing, {}, false},
        {"listing: empty", "", EChecksumFile::Listing, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The image is given by its bare name. "./boot/system.hvp" matches because its folder is
        // dropped, while "old-system.hvp" does not, so comparing the ends of the names would be
        // wrong.
        const SPublishedDigests read = ReadPublishedDigests(c.strText, "system.hvp", c.eFile);
        // Order and number count: an image listed twice keeps both digests, in the order of the
        // lines.
        EXPECT_EQ(read.digests, c.digests);
        EXPECT_EQ(read.bUnreadable, c.bUnreadable);
    }
}

// Stricter than a checksum line: space around the digest is dropped, but a file name after it is
// refused. The result comes back in lower case, so it can be compared directly with a computed
// digest.
TEST(PublishedChecksum, HexGivenByTheOperatorIsSixtyFourDigitsOfEitherCase)
{
    EXPECT_EQ(ReadSha256Hex(Upper(A)), A);
    EXPECT_EQ(ReadSha256Hex(" " + A + "\n"), A);
    // 63 digits, then 65 in the next check: neither is padded or cut to fit.
    EXPECT_EQ(ReadSha256Hex(A.substr(1)), std::nullopt);
    EXPECT_EQ(ReadSha256Hex(A + "a"), std::nullopt);
    EXPECT_EQ(ReadSha256Hex(A + "  system.hvp"), std::nullopt);
    EXPECT_EQ(ReadSha256Hex(""), std::nullopt);
}

// Binary mode keeps each line end as the case wrote it, on Windows too. The temporary stream
// closes at the end of the statement, so the text is written out before the caller goes on to read
// the file.
void Write(const std::string& strPath, const std::string& strText)
{
    std::ofstream(strPath, std::ios::binary) << strText;
}

// Digests and sources are gathered from the sidecar first, then from the listing. A match needs at
// least one digest and all of them equal to the image's, so {A, A} matches but {A, B} does not,
// whether the two come from one file or from both.
TEST(PublishedChecksum, TheLookBesideTheImageHearsEveryFileThatSpeaksOfIt)
{
    const struct
    {
        const char* pszName;
        std::string strSidecar; // "" for none
        std::string strSums;    // "" for none
        std::vector<std::string> digests;
        std::string strSource;
        bool bUnreadable;
        bool bMatch; // against A
    } cases[] = {
        {"none", "", "", {}, "", false, false},
        {"a sidecar that matches", A + "  system.hvp\n", "", {A}, "system.hvp.sha256", false, true},
        {"a sidecar that differs", B + "\n", "", {B}, "system.hvp.sha256", false, false},
        {"a listing that matches",
         "",
         B + "  other.hvp\n" + A + "  system.hvp\n",
         {A},
         "SHA256SUMS",
         false,
         true},
        {"a listing of others only", "", B + "  other.hvp\n", {}, "", false, false},
        {"a listing with another digest too",
         "",
         A + "  system.hvp\n" + B + "  system.hvp\n",
         {A, B},
         "SHA256SUMS",
         false,
         false},
        {"both agree", A + "\n", A + "  system.hvp\n", {A, A}, "system.hvp.sha256, SHA256SUMS", false, true},
        {"the listing differs from the sidecar",
         A + "\n",
         B + "  system.hvp\n",
         {A, B},
         "system.hvp.sha256, SHA256SUMS",
         false,
         false},
        {"a sidecar with no digest", "not a digest\n", "", {}, "system.hvp.sha256", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        // The content plays no part, as the digest to compare is passed in as A.
        const std::string strImage = dir.MakeFile("system.hvp", 10);
        if (!c.strSidecar.empty())
            Write(strImage + ".sha256", c.strSidecar);
        if (!c.strSums.empty())
            Write(dir.File("SHA256SUMS"), c.strSums);
        // Only the image's path is given: the look itself derives the sidecar's name from it and
        // finds SHA256SUMS in the same folder.
        const SPublishedChecksum published = FindPublishedChecksum(strImage);
        EXPECT_EQ(published.digests, c.digests);
        EXPECT_EQ(published.strSource, c.strSource);
        EXPECT_EQ(published.strUnreadable.empty(), !c.bUnreadable);
        // A sidecar that cannot be understood still counts as published, so it is not mistaken for
        // an image that nobody published a checksum for.
        EXPECT_EQ(published.IsPublished(), !c.digests.empty() || c.bUnreadable);
        const SChecksumVerdict verdict = CheckPublished(published, A);
        EXPECT_EQ(verdict.bMatch, c.bMatch);
        // With {A, B} the expected digest must be B, the one that disagrees, and not simply the
        // first. Without digests there is none to name, hence the guard.
        if (!verdict.bMatch && !c.digests.empty()) {
            EXPECT_EQ(verdict.strExpected, B);
        }
    }
}

// When the operator names the file, its absence is a result of its own, whereas the look beside
// the image treats a file that is not there as nothing published.
TEST(PublishedChecksum, AFileTheOperatorNamesMustBeThereAndSayADigest)
{
    CTempDir dir;
    const std::string strImage = dir.MakeFile("system.hvp", 10);
    Write(dir.File("given.txt"), "SHA256 (system.hvp) = " + A + "\n");
    const SPublishedChecksum given = ReadChecksumFile(dir.File("given.txt"), strImage);
    EXPECT_EQ(given.digests, std::vector<std::string>{A});
    // The source is the path as given here, not the bare file name that the look beside the image
    // reports.
    EXPECT_EQ(given.strSource, dir.File("given.txt"));
    EXPECT_TRUE(CheckPublished(given, A).bMatch);

    const SPublishedChecksum missing = ReadChecksumFile(dir.File("missing.sha256"), strImage);
    EXPECT_EQ(missing.eWhy, EChecksumUnreadable::Missing);
    // There are no digests to disagree, yet this must not pass as a match: a check that only
    // searched for a differing digest would get it wrong.
    EXPECT_FALSE(CheckPublished(missing, A).bMatch);

    // 1,048,577 spaces and then the 64 digits. Space around a bare digest is otherwise ignored, so
    // it is the size that gets this file refused; with fewer spaces it would read as A.
    Write(dir.File("big.sha256"), std::string((1 << 20) + 1, ' ') + A);
    const SPublishedChecksum big = ReadChecksumFile(dir.File("big.sha256"), strImage);
    EXPECT_EQ(big.eWhy, EChecksumUnreadable::CannotRead);
    EXPECT_FALSE(CheckPublished(big, A).bMatch);
}
} // namespace
