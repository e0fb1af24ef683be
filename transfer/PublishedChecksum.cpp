/*
 * Finds the SHA-256 digests published for an image and weighs the image's own digest against them.
 * FindPublishedChecksum and ReadChecksumFile load a file's text and pass it to Take, which has
 * ReadPublishedDigests split it into lines, parse each and pick those that count for the image.
 * What comes out gathers in one SPublishedChecksum, either as digests or as the path and reason of
 * a file that could not vouch. CheckPublished then turns that record into a verdict. No state is
 * kept between calls: the record passed by reference carries it all.
 */
#include "PublishedChecksum.h"

#include <QFile>
#include <QString>

#include "protocol/Messages.h"

namespace {
constexpr std::size_t HEX_DIGITS = 64;
// A checksum file larger than this is no checksum file; the look reads no
// more of it, so that a stray image named SHA256SUMS costs nothing.
constexpr qint64 CHECKSUM_FILE_LIMIT = 1 << 20;
constexpr std::string_view TAG_OPEN = "SHA256 (";
constexpr std::string_view TAG_CLOSE = ") = ";
constexpr std::string_view SPACES = " \t\r\n";

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> HexAt(std::string_view strText)
{
    // The length must be exact, so a digest of another size, such as the 40 digits of a SHA-1, is
    // refused and not cut or padded.
    if (strText.size() != HEX_DIGITS)
        return std::nullopt;
    std::string strDigest;
    strDigest.reserve(HEX_DIGITS);
    for (const char c : strText) {
        if (!IsHexDigit(c))
            return std::nullopt;
        // Folding to lower case here lets digests be compared as plain strings later: 'B' - 'A' +
        // 'a' gives 'b'.
        strDigest += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return strDigest;
}

std::string_view Trimmed(std::string_view strText)
{
    const std::size_t nFirst = strText.find_first_not_of(SPACES);
    // Blank text has to leave here: substr throws when asked to start at npos.
    if (nFirst == std::string_view::npos)
        return {};
    // For "  ab " the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters are taken.
    return strText.substr(nFirst, strText.find_last_not_of(SPACES) - nFirst + 1);
}

// sha256sum writes a name with a backslash or a line end in it escaped, and
// marks such a line with a backslash before it.
std::optional<std::string> Unescaped(std::string_view strName)
{
    std::string strOut;
    for (std::size_t i = 0; i < strName.size(); ++i) {
        if (strName[i] != '\\') {
            strOut += strName[i];
            continue;
        }
        // Steps onto the character after the backslash, so each pair is consumed together: an
        // escaped backslash followed by n gives a backslash and an n, not a line end. A backslash
        // with nothing after it makes the whole name unreadable.
        if (++i == strName.size())
            return std::nullopt;
        switch (strName[i]) {
        case '\\':
            strOut += '\\';
            break;
        case 'n':
            strOut += '\n';
            break;
        case 'r':
            strOut += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return strOut;
}

// The views point into strText, so the caller's buffer must outlive them. A final line end adds no
// empty line: "A\n" gives one line, "A\nB" two.
std::vector<std::string_view> Lines(std::string_view strText)
{
    // A file saved by a Windows editor may begin with a byte-order mark.
    if (strText.substr(0, 3) == "\xEF\xBB\xBF")
        strText.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!strText.empty()) {
        const std::size_t nEnd = strText.find('\n');
        lines.push_back(strText.substr(0, nEnd));
        if (nEnd == std::string_view::npos)
            break;
        strText.remove_prefix(nEnd + 1);
    }
    return lines;
}

// An empty last part matches nothing, so neither a bare digest nor a name that ends in a slash
// counts for an image here.
bool NamesImage(const std::string& strListed, std::string_view strBareName)
{
    // A listing made over several folders ("./boot/system.hvp") still names
    // the image by its bare name; a Windows tool writes backslashes.
    const std::size_t nSlash = strListed.find_last_of("/\\");
    const std::string_view strLast = nSlash == std::string::npos
                                         ? std::string_view(strListed)
                                         : std::string_view(strListed).substr(nSlash + 1);
    return !strLast.empty() && strLast == strBareName;
}

std::string BareName(const std::string& strPath)
{
    return std::string(FileNameFromPath(strPath));
}

// With nothing returned, bMissing tells the two cases apart: true when there is no such file,
// false when it cannot be opened or is too large.
std::optional<QByteArray> ReadSmallFile(const std::string& strPath, bool& bMissing)
{
    QFile file(QString::fromUtf8(strPath.c_str()));
    bMissing = !file.exists();
    if (bMissing || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit is asked for, which is how a larger file shows itself: 1048576 bytes
    // are accepted, 1048577 are not.
    QByteArray text = file.read(CHECKSUM_FILE_LIMIT + 1);
    if (text.size() > CHECKSUM_FILE_LIMIT)
        return std::nullopt;
    return text;
}

void AddSource(SPublishedChecksum& published, const std::string& strSource)
{
    published.strSource += (published.strSource.empty() ? "" : ", ") + strSource;
}

void Unreadable(SPublishedChecksum& published, const std::string& strPath, const std::string& strSource,
                EChecksumUnreadable eWhy)
{
    // The first failure is kept and later ones are dropped, so path, reason and source stay about
    // the same file.
    if (published.strUnreadable.empty()) {
        published.strUnreadable = strPath;
        published.eWhy = eWhy;
        AddSource(published, strSource);
    }
}

void Take(SPublishedChecksum& published, const std::string& strPath, const std::string& strSource,
          std::string_view strText, std::string_view strBareName, EChecksumFile eFile)
{
    const SPublishedDigests read = ReadPublishedDigests(strText, strBareName, eFile);
    if (read.bUnreadable) {
        Unreadable(published, strPath, strSource, EChecksumUnreadable::NoDigest);
        return;
    }
    // A listing that does not name the image leaves no trace in the record, so it counts as
    // nothing published.
    if (read.digests.empty())
        return;
    published.digests.insert(published.digests.end(), read.digests.begin(), read.digests.end());
    AddSource(published, strSource);
}
} // namespace

std::optional<std::string> ReadSha256Hex(std::string_view strText)
{
    return HexAt(Trimmed(strText));
}

std::optional<SChecksumLine> ReadChecksumLine(std::string_view strLine)
{
    // Lines cuts at '\n' only, so a Windows line still ends in '\r', which would become part of
    // the name and keep it from matching.
    if (!strLine.empty() && strLine.back() == '\r')
        strLine.remove_suffix(1);
    const bool bEscaped = !strLine.empty() && strLine.front() == '\\';
    if (bEscaped)
        strLine.remove_prefix(1);
    std::string_view strName;
    std::optional<std::string> digest;
    if (strLine.substr(0, TAG_OPEN.size()) == TAG_OPEN) {
        // The last ") = " is taken because a name may hold one itself: "SHA256 (a) = b) = HEX"
        // names "a) = b".
        const std::size_t nClose = strLine.rfind(TAG_CLOSE);
        if (nClose == std::string_view::npos || nClose < TAG_OPEN.size())
            return std::nullopt;
        strName = strLine.substr(TAG_OPEN.size(), nClose - TAG_OPEN.size());
        digest = HexAt(Trimmed(strLine.substr(nClose + TAG_CLOSE.size())));
        if (strName.empty())
            return std::nullopt;
    } else if (strLine.size() > HEX_DIGITS && strLine[HEX_DIGITS] == ' ' &&
               Trimmed(strLine.substr(HEX_DIGITS)).size() > 0) {
        digest = HexAt(strLine.substr(0, HEX_DIGITS));
        // With "HEX  NAME" this leaves " NAME", and just one more character is dropped below, so a
        // name that itself begins with a space keeps it.
        strName = strLine.substr(HEX_DIGITS + 1);
        // Two spaces in the text form, a space and a star in the binary one;
        // some tools write one space alone.
        if (!strName.empty() && (strName.front() == ' ' || strName.front() == '*'))
            strName.remove_prefix(1);
        // "HEX *" ends up here: it has the marker of a named line but no name, and must not pass
        // for a bare digest.
        if (strName.empty())
            return std::nullopt;
    } else {
        // The leading backslash marks an escaped name, and a bare digest has no name to escape.
        if (bEscaped)
            return std::nullopt;
        digest = HexAt(Trimmed(strLine));
    }
    if (!digest)
        return std::nullopt;
    SChecksumLine line{*digest, std::string(strName)};
    // Unescaping waits until the name has been cut out, so that characters it restores cannot be
    // taken for part of the line's form.
    if (bEscaped) {
        const auto unescaped = Unescaped(strName);
        if (!unescaped)
            return std::nullopt;
        line.strName = *unescaped;
    }
    return line;
}

SPublishedDigests ReadPublishedDigests(std::string_view strText, std::string_view strBareName,
                                       EChecksumFile eFile)
{
    // Lines that are no digest are dropped before the count below, so a sidecar with a comment and
    // one digest still counts as a single digest.
    std::vector<SChecksumLine> lines;
    for (const std::string_view strLine : Lines(strText))
        if (auto line = ReadChecksumLine(strLine))
            lines.push_back(std::move(*line));
    SPublishedDigests read;
    // A sidecar of one digest vouches for the image it sits beside, whatever
    // name the vendor's image had when it was hashed.
    if (eFile == EChecksumFile::Sidecar && lines.size() == 1) {
        read.digests.push_back(lines.front().strDigest);
        return read;
    }
    for (const SChecksumLine& line : lines)
        if (NamesImage(line.strName, strBareName))
            read.digests.push_back(line.strDigest);
    // An empty sidecar is unreadable too, while a listing without the image is not.
    read.bUnreadable = eFile == EChecksumFile::Sidecar && read.digests.empty();
    return read;
}

SPublishedChecksum FindPublishedChecksum(const std::string& strImagePath)
{
    SPublishedChecksum published;
    const std::string strBareName = BareName(strImagePath);
    // Relies on the bare name being the tail of the path: "/img/system.hvp" has 15 characters, the
    // name 10, so the first 5, "/img/", remain. A path without a folder gives "", and SHA256SUMS
    // is then looked for in the current directory.
    const std::string strFolder = strImagePath.substr(0, strImagePath.size() - strBareName.size());
    const struct
    {
        std::string strPath;
        EChecksumFile eFile;
    } looks[] = {{strImagePath + ".sha256", EChecksumFile::Sidecar},
                 {strFolder + "SHA256SUMS", EChecksumFile::Listing}};
    // The sidecar comes first, so its failure is the one recorded when both files fail. The
    // listing is read even so.
    for (const auto& look : looks) {
        bool bMissing = false;
        const auto text = ReadSmallFile(look.strPath, bMissing);
        // Beside the image, its bare name says which file vouched.
        const std::string strSource = BareName(look.strPath);
        if (text)
            Take(published, look.strPath, strSource, std::string_view(text->constData(), text->size()),
                 strBareName, look.eFile);
        else if (!bMissing)
            Unreadable(published, look.strPath, strSource, EChecksumUnreadable::CannotRead);
    }
    return published;
}

SPublishedChecksum ReadChecksumFile(const std::string& strPath, const std::string& strImagePath)
{
    SPublishedChecksum published;
    bool bMissing = false;
    const auto text = ReadSmallFile(strPath, bMissing);
    if (!text) {
        // A missing file is a failure here, unlike in FindPublishedChecksum, because the caller
        // named it. The full path serves as source, since the file need not lie beside the image.
        Unreadable(published, strPath, strPath,
                   bMissing ? EChecksumUnreadable::Missing : EChecksumUnreadable::CannotRead);
        return published;
    }
    Take(published, strPath, strPath, std::string_view(text->constData(), text->size()),
         BareName(strImagePath), EChecksumFile::Sidecar);
    return published;
}

// Every published digest has to match, so two files that disagree can never both be satisfied, and
// the first that differs is returned. One unreadable file refuses the match even when another
// file's digest agrees. With nothing published the result is also no match, so callers tell that
// case apart with IsPublished. strActual must be lower-case hex, as the comparison is exact.
SChecksumVerdict CheckPublished(const SPublishedChecksum& published, std::string_view strActual)
{
    if (!published.strUnreadable.empty() || published.digests.empty())
        return {};
    for (const std::string& strDigest : published.digests)
        if (strDigest != strActual)
            return {false, strDigest};
    return {true, {}};
}
