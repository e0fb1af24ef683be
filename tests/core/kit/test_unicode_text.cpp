// The program's one conversion between UTF-8 and UTF-16, and on Windows the
// forms in which paths go to the system.
#include <gtest/gtest.h>

#include <QString>

#include "kit/UnicodeText.h"
#ifdef _WIN32
#include "kit/win/WinApi.h"
#endif

TEST(UnicodeText, Utf8AndUtf16ConvertBothWays)
{
    struct SCase
    {
        const char* pszWhat;
        std::string strUtf8;
        std::u16string strUtf16;
    };
    const SCase cases[] = {
        {"empty", "", u""},
        {"ASCII", "C:\\rescue.hvp", u"C:\\rescue.hvp"},
        {"accents", "Jos\xC3\xA9", u"Jos\u00e9"},
        {"Polish", "\xC5\x81ukasz", u"\u0141ukasz"},
        {"CJK", "\xE8\xA1\xA8", u"\u8868"},
        {"full-width backslash", "\xEF\xBC\xBC", u"\uFF3C"},
        {"emoji, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        // A file name on Windows may hold an unpaired surrogate: kept in three
        // bytes (WTF-8), so the name comes back to the system unchanged.
        {"unpaired high surrogate",
         "a\xED\xA0\xBD"
         "b",
         u"a\xD83D"
         "b"},
        {"unpaired low surrogate", "\xED\xB8\x80", u"\xDE00"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(KitUtf16FromUtf8(c.strUtf8), c.strUtf16);
        EXPECT_EQ(KitUtf8FromUtf16(c.strUtf16), c.strUtf8);
        const QString str = KitQStringFromUtf8(c.strUtf8);
        EXPECT_EQ(str.size(), static_cast<qsizetype>(c.strUtf16.size()));
        EXPECT_EQ(KitUtf8FromQString(str), c.strUtf8);
    }
}

TEST(UnicodeText, BytesThatAreNoUtf8BecomeOneReplacementEachMaximalPart)
{
    struct SCase
    {
        const char* pszWhat;
        std::string strBytes;
        std::u16string strUtf16;
    };
    const SCase cases[] = {
        {"a Latin-1 byte", "Jos\xE9.hvp", u"Jos\uFFFD.hvp"},
        {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a sequence cut short by ASCII", "\xE8\xA1z", u"\uFFFDz"},
        {"a sequence cut short at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a byte never used", "\xFF", u"\uFFFD"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(KitUtf16FromUtf8(c.strBytes), c.strUtf16);
    }
}

#ifdef _WIN32
TEST(UnicodeText, PathsGoToTheSystemInTheLongForm)
{
    wchar_t szCurrent[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, szCurrent), 0u);
    std::wstring strCurrent = szCurrent;
    if (strCurrent.back() != L'\\')
        strCurrent += L'\\';
    struct SCase
    {
        const char* pszPath;
        std::wstring strSystem;
    };
    const SCase cases[] = {
        {"C:\\Users\\Jos\xC3\xA9\\x.hvp", L"\\\\?\\C:\\Users\\Jos\u00e9\\x.hvp"},
        {"C:/Users/tech/../tech/./x.hvp", L"\\\\?\\C:\\Users\\tech\\x.hvp"},
        // What the system would do with the plain path, done before the prefix
        // turns that off: a name's trailing dots and spaces go.
        {"C:\\d\\x.hvp. .", L"\\\\?\\C:\\d\\x.hvp"},
        {"\\\\server\\share\\d\\x.hvp", L"\\\\?\\UNC\\server\\share\\d\\x.hvp"},
        {"//server/share/x.hvp", L"\\\\?\\UNC\\server\\share\\x.hvp"},
        {"\\\\?\\C:\\as\\given", L"\\\\?\\C:\\as\\given"},
        {"\\\\.\\COM1", L"\\\\.\\COM1"},
        {"x.hvp", L"\\\\?\\" + strCurrent + L"x.hvp"},
        {"", L""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(KitLongPath(c.pszPath), c.strSystem) << c.pszPath;
    EXPECT_EQ(KitLongPath(std::string("C:\\a\0b", 6)), L"") << "a NUL would cut the path short";
}

TEST(UnicodeText, DeviceNamesAreKnownInAnyFolderAndWithAnyExtension)
{
    for (const wchar_t* pszName : {L"NUL", L"nul.hvp", L"CON", L"Aux.txt", L"COM1", L"lpt9.hvp", L"COM\u00b9",
                                   L"LPT\u00b3.x", L"CONIN$", L"conout$", L"NUL .hvp"})
        EXPECT_TRUE(KitIsReservedDeviceName(pszName)) << static_cast<int>(pszName[0]);
    for (const wchar_t* pszName :
         {L"NULL", L"CON1", L"COM10", L"COM\u00b4", L"x.NUL", L"\u0421ON", L"rescue.hvp"})
        EXPECT_FALSE(KitIsReservedDeviceName(pszName)) << static_cast<int>(pszName[0]);
}
#endif
