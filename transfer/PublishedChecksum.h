#pragma once
// The SHA-256 a vendor publishes beside an image, read as the vendors and
// sha256sum write it, and the look for it beside the image that the dialog and
// rescue-send both take. The reading is pure: a file's text and the image's
// bare name in, the digests it gives for that image out.
//
// A sidecar, FILE.sha256, gives one digest: bare, in sha256sum's text form
// ("HEX  NAME") or its binary form ("HEX *NAME"), or in the --tag form
// ("SHA256 (NAME) = HEX"); the name in it may differ from the image's (a
// download renamed after its sidecar was made). A listing, SHA256SUMS, gives
// the digests of many files, and only its lines for the image's bare name
// count; a sidecar of several lines is read the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A SHA-256 in hexadecimal: 64 digits of either case, with spaces, tabs and
// line ends around it; lower-case, as sha256sum prints it, or none.
std::optional<std::string> ReadSha256Hex(std::string_view strText);

// One line of a checksum file in any of its forms; sha256sum's escaped names
// (a line that begins with a backslash) come back unescaped. None for a line
// that is no digest (a comment, a signature, another hash's line).
struct SChecksumLine
{
    std::string strDigest; // lower-case hex
    std::string strName;   // "" for a bare digest
};
std::optional<SChecksumLine> ReadChecksumLine(std::string_view strLine);

enum class EChecksumFile
{
    Sidecar, // FILE.sha256, or a file given by the operator
    Listing, // SHA256SUMS
};

// What one checksum file says of the image named strBareName.
struct SPublishedDigests
{
    std::vector<std::string> digests; // every digest given for the image, in the file's order
    // A sidecar in which no line is a digest for the image: it vouches for
    // nothing and must not pass for a file that said nothing.
    bool bUnreadable = false;
};
SPublishedDigests ReadPublishedDigests(std::string_view strText, std::string_view strBareName,
                                       EChecksumFile eFile);

// Why a checksum file could not vouch for the image.
enum class EChecksumUnreadable
{
    NoDigest,   // no line of it is a SHA-256 of the image
    CannotRead, // it cannot be opened, or is too large to be one (over 1 MiB)
    Missing,    // a file the operator named is not there
};

// The published checksum found beside an image.
struct SPublishedChecksum
{
    std::vector<std::string> digests; // every digest published for it
    std::string strSource;     // the files that gave them, by bare name: "system.hvp.sha256, SHA256SUMS"
    std::string strUnreadable; // the path of a checksum file that could not vouch; "" when none
    EChecksumUnreadable eWhy = EChecksumUnreadable::NoDigest; // why, for the owner to word
    bool IsPublished() const { return !digests.empty() || !strUnreadable.empty(); }
};

// Looks beside strImagePath for strImagePath.sha256 and for SHA256SUMS in the
// same folder, reading each up to a bounded size; the files that are not there
// say nothing.
SPublishedChecksum FindPublishedChecksum(const std::string& strImagePath);
// strPath read as a sidecar for the image strImagePath (rescue-send's
// --expect-sha256 @FILE): a file that cannot be read is unreadable too.
SPublishedChecksum ReadChecksumFile(const std::string& strPath, const std::string& strImagePath);

// How an image's digest stands against what was published.
struct SChecksumVerdict
{
    bool bMatch = false;
    std::string strExpected; // on a mismatch, the published digest that differs ("" for an unreadable file)
};
SChecksumVerdict CheckPublished(const SPublishedChecksum& published, std::string_view strActual);
