// The worker thread's one lifecycle.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/Thread.h"

// Death tests re-run the program for the child on Windows; under wine the
// child's end brings the parent down, so the check runs where fork() exists.
#ifndef _WIN32
TEST(ThreadDeathTest, DestroyingAThreadThatStillRunsIsRefused)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the re-executed child of a death test";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CKitThread worker;
            worker.Begin(
                [](void*) -> unsigned {
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                },
                nullptr);
        },
        "still runs");
}
#endif
