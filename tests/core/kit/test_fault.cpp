// Failure injection's promises that the tests of stuck readers lean on.
#include <gtest/gtest.h>

#include <string>

#include "kit/Fault.h"
#include "kit/File.h"
#include "kit/Thread.h"
#include "support/PeerProcess.h"
#include "support/TestFiles.h"

TEST(Fault, HangFaultHoldsAReadUntilTheFaultsAreDisarmed)
{
    CTempDir dir;
    const std::string strPath = dir.MakeFile("a.hvp", 100);
    static CFile s_file;
    ASSERT_TRUE(s_file.OpenReadExclusive(strPath));
    static std::int64_t s_nRead = -2;
    KitArmFault(EFaultPoint::Hang, 0);
    CKitThread reader;
    ASSERT_TRUE(reader.Begin(
        [](void*) -> unsigned {
            char buf[200];
            s_nRead = s_file.Read(buf, sizeof buf);
            return 0;
        },
        nullptr));
    // Looked at every turn: a read that starts to hang wakes no waiter.
    EXPECT_TRUE(ServeUntil([] { return KitHungCount() == 1; }));
    EXPECT_FALSE(reader.HasEnded());
    KitDisarmFaults();
    reader.Join();
    EXPECT_EQ(s_nRead, 100) << "a released read reads";
    EXPECT_EQ(KitHungCount(), 0);
    s_file.Close();
}
