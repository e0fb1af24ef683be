#pragma once
// File names from every corner of a technician's world, and the bytes the MCU
// receives for each in the MSG_START name field, by the system's code page:
// what the reference program sends, which holds the path in the ANSI code
// page, or, where that code page has no character for part of the name (a file
// the reference program could not even have opened), the system's default
// character '?' in its place and a changed name announced. On Linux the bytes
// are the path's own UTF-8. The file name field holds 127 bytes at most.

#include <string>
#include <vector>

#include <QDir>

#include "kit/CodePage.h"
#include "kit/UnicodeText.h"

struct SAnnounced
{
    unsigned nCodePage; // 1252, 932, 1251; 65001 for UTF-8 (Linux)
    std::string strBytes;
    bool bChanged;
};

struct SNameRow
{
    const char* pszWhat;
    std::string strFolder; // a folder between the scratch folder and the file; "" for none
    std::string strName;   // UTF-8
    std::vector<SAnnounced> announced;
};

inline std::string Repeat(const std::string& str, int n)
{
    std::string strOut;
    for (int i = 0; i < n; ++i)
        strOut += str;
    return strOut;
}

inline const std::vector<SNameRow>& NameRows()
{
    static const std::vector<SNameRow> s_rows = {
        {"accents",
         "",
         "Jos\u00e9.hvp",
         {{1252, "Jos\xE9.hvp", false},
          {932, "Jos?.hvp", true},
          {1251, "Jos?.hvp", true},
          {65001, "Jos\xC3\xA9.hvp", false}}},
        {"Polish letters",
         "",
         "\u0141ukasz.hvp",
         {{1252, "?ukasz.hvp", true},
          {932, "?ukasz.hvp", true},
          {1251, "?ukasz.hvp", true},
          {65001, "\xC5\x81ukasz.hvp", false}}},
        // Shift-JIS 0x95 0x5C: the second byte is the backslash's.
        {"CJK",
         "",
         "\u8868.hvp",
         {{1252, "?.hvp", true},
          {932, "\x95\x5C.hvp", false},
          {1251, "?.hvp", true},
          {65001, "\xE8\xA1\xA8.hvp", false}}},
        // Beyond the 16-bit range: two UTF-16 units, each of them a '?'.
        {"emoji",
         "",
         "\U0001F600.hvp",
         {{1252, "??.hvp", true},
          {932, "??.hvp", true},
          {1251, "??.hvp", true},
          {65001, "\xF0\x9F\x98\x80.hvp", false}}},
        // U+FF3C: a best-fit conversion makes it a real backslash, and the MCU
        // would see "b.hvp".
        {"full-width backslash",
         "",
         "a\uFF3C"
         "b.hvp",
         {{1252, "a?b.hvp", true},
          {932,
           "a\x81\x5F"
           "b.hvp",
           false},
          {1251, "a?b.hvp", true},
          {65001,
           "a\xEF\xBC\xBC"
           "b.hvp",
           false}}},
        {"Cyrillic",
         "",
         "\u0416\u0443\u043a.hvp",
         {{1252, "???.hvp", true},
          {932, "\x84\x47\x84\x85\x84\x7B.hvp", false},
          {1251, "\xC6\xF3\xEA.hvp", false},
          {65001, "\xD0\x96\xD1\x83\xD0\xBA.hvp", false}}},
        // The folder's trailing 0x5C in code page 932 is no separator; a
        // folder the code page cannot hold changes nothing of the name.
        {"CJK folder",
         "\u8868",
         "x.hvp",
         {{1252, "x.hvp", false}, {932, "x.hvp", false}, {1251, "x.hvp", false}, {65001, "x.hvp", false}}},
        {"Polish folder",
         "\u0141ukasz",
         "rescue.hvp",
         {{1252, "rescue.hvp", false},
          {932, "rescue.hvp", false},
          {1251, "rescue.hvp", false},
          {65001, "rescue.hvp", false}}},
        // 64 double-byte characters: the 127th byte is the first of one.
        {"long CJK name",
         "",
         Repeat("\u8868", 64) + ".hvp",
         {{1252, Repeat("?", 64) + ".hvp", true},
          {932, Repeat("\x95\x5C", 63) + "\x95", true},
          {1251, Repeat("?", 64) + ".hvp", true},
          {65001, Repeat("\xE8\xA1\xA8", 42) + "\xE8", true}}},
    };
    return s_rows;
}

// The row's bytes for the system's code page, or null where the table has none.
// A folder whose path passes MAX_PATH (260 characters) five levels below
// strRoot, each level ten of strLetter and fifty ASCII letters, made on disk;
// "" when it cannot be made.
inline std::string MakeFolderPast260(const std::string& strRoot, const std::string& strLetter)
{
    std::string strFolder = strRoot;
    for (int i = 0; i < 5; ++i)
        strFolder += "/" + Repeat(strLetter, 10) + Repeat("p", 50);
    return QDir().mkpath(KitQStringFromUtf8(strFolder)) ? strFolder : std::string();
}

inline const SAnnounced* AnnouncedHere(const SNameRow& row)
{
    for (const SAnnounced& a : row.announced)
        if (a.nCodePage == KitCodePageNumber())
            return &a;
    return nullptr;
}

// As rescue-peer writes a name: bytes outside 0x21..0x7E and \ " = as \xhh.
inline std::string EscapedAsThePeerWritesIt(const std::string& strBytes)
{
    static constexpr char s_digits[] = "0123456789abcdef";
    std::string s;
    for (const char c : strBytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '\\' || c == '"' || c == '=')
            s += std::string("\\x") + s_digits[b >> 4] + s_digits[b & 0x0F];
        else
            s += c;
    }
    return s;
}
