// The simulated MCU stores a name under what its bytes spell in the system's
// code page, judged as the system sees the name: in code page 932 the second
// byte of a double-byte character may be 0x5C, the byte of '\', and the name
// is still a plain one.
#include <gtest/gtest.h>

#include <filesystem>

#include "NameRows.h"
#include "peer/PeerFileSink.h"
#include "support/PacketBytes.h"
#include "support/TestFiles.h"

TEST(PeerNames, EveryNameTheCodePageSpellsIsStoredUnderThatName)
{
    if (!AnnouncedHere(NameRows().front()))
        GTEST_SKIP() << "the table has no column for code page " << KitCodePageNumber();
    for (const SNameRow& row : NameRows()) {
        const SAnnounced& announced = *AnnouncedHere(row);
        SCOPED_TRACE(row.pszWhat);
        CTempDir tmp;
        CSaveDir dir;
        ASSERT_TRUE(dir.Open(tmp.Path()));
        CPeerDirSink sink(dir);
        CPeerSession session(SPeerOptions{}, "127.0.0.1:5555", "127.0.0.1:7777", &sink);
        session.Feed(StartMsg(announced.strBytes) + Transfer(Pattern(100)));
        session.Finish();
        const auto log = session.TakeLog();
        ASSERT_EQ(log.size(), 1u);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(
                 std::filesystem::path(std::u8string(tmp.Path().begin(), tmp.Path().end())))) {
            const std::u8string strName = entry.path().filename().u8string();
            entries.emplace_back(strName.begin(), strName.end());
        }
        if (!announced.bChanged) {
            EXPECT_FALSE(log[0].bError) << log[0].strText;
            EXPECT_EQ(entries, std::vector<std::string>{row.strName});
        }
#ifdef _WIN32
        // A '?' in place of a character, or a name cut inside one, is no file
        // name of this system.
        if (announced.bChanged) {
            EXPECT_TRUE(log[0].bError) << log[0].strText;
            EXPECT_TRUE(entries.empty());
        }
#endif
    }
}
