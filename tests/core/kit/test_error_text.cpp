// The system's words for its error codes, as the boxes show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/ErrorText.h"
#include "kit/KitTypes.h"
#include "support/PlatformErrors.h"

TEST(ErrorText, SystemErrorTexts)
{
    struct SCase
    {
        int nCode;
        std::vector<std::string> texts; // the system's words; Windows and wine word some apart
    };
    // The system's own words for its codes, without a line break at the end; a
    // clear fallback where it has none.
    const SCase cases[] = {
#ifdef _WIN32
        {ERR_NO_SUCH_FILE, {"The system cannot find the file specified.", "File not found."}},
        {ERR_IS_A_FOLDER, {"Access is denied.", "Access denied."}},
        {0x7FFF1234, {"Unknown error 2147422772"}},
#else
        {ERR_CONNECTION_REFUSED, {"Connection refused"}},
        {12345, {"Unknown error 12345"}},
#endif
    };
    for (const auto& c : cases)
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), GetSystemErrorText(c.nCode)), c.texts.end())
            << c.nCode << ": " << GetSystemErrorText(c.nCode);
    EXPECT_FALSE(GetSystemErrorText(ERR_CONNECTION_REFUSED).empty());
    EXPECT_FALSE(GetSystemErrorText(WSAEWOULDBLOCK).empty());
    EXPECT_LE(GetSystemErrorText(ERR_IO).size(), 255u);
}

// Inside our parentheses a text loses the full stop that ends it, and nothing else.
TEST(ErrorText, AClauseEndsWithoutTheTextsFullStop)
{
    const struct
    {
        const char* pszText;
        const char* pszClause;
    } cases[] = {
        {"Path not found.", "Path not found"},
        {"Connection refused", "Connection refused"},
        {"\u6307\u5b9a\u3055\u308c\u305f\u30d1\u30b9\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093\u3002",
         "\u6307\u5b9a\u3055\u308c\u305f\u30d1\u30b9\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093"},
        {"waiting...", "waiting..."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KitAsClause(c.pszText), c.pszClause) << c.pszText;
    EXPECT_EQ(GetSystemErrorClause(ERR_NO_SUCH_FILE), KitAsClause(GetSystemErrorText(ERR_NO_SUCH_FILE)));
}
