/*
 * Measures the CPU time used while the event loop runs, checks a peer's printed lines against the
 * expected outcome, and fills placeholders in expected texts. ExpectWire stops the peer before
 * reading its lines, so it comes last in a test, once nothing more is wanted from that peer. The
 * functions share no state; a mismatch is recorded as a GoogleTest failure and not returned.
 */
#include "RobustHarness.h"

#include <ctime>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "kit/ErrorText.h"
#include "kit/KitTypes.h"

std::chrono::milliseconds ServeIdle(std::chrono::milliseconds window)
{
    // A real wait in the event loop (the kit's queued messages wake it through
    // its notifier), so the time spent is the client's own and not a poll's.
    // std::clock is the CPU time of the whole process, all threads included.
    QEventLoop loop;
    QTimer::singleShot(window, &loop, &QEventLoop::quit);
    const std::clock_t start = std::clock();
    loop.exec();
    // Multiplying before dividing keeps the milliseconds: with 1000000 ticks a second, 45000 ticks
    // give 45, while dividing first would give 0.
    return std::chrono::milliseconds((std::clock() - start) * 1000 / CLOCKS_PER_SEC);
}

void ExpectWire(CPeerLines& peer, EWire eWire, std::uint64_t nFileSize)
{
    peer.Stop();
    for (const auto& s : peer.ErrLines()) {
        EXPECT_NE(s.rfind("error ", 0), 0u) << "the client sent something malformed: " << s;
        EXPECT_NE(s.rfind("warning ", 0), 0u) << "the client used a channel it was not granted: " << s;
    }
    const std::string strDone = peer.FindLine("done ");
    SCOPED_TRACE(strDone);
    if (eWire == EWire::NothingAnnounced) {
        // Both no line at all and a line with an empty name and no data satisfy this case.
        if (!strDone.empty()) {
            EXPECT_EQ(LineField(strDone, "name"), "");
            EXPECT_EQ(LineField(strDone, "data"), "0");
        }
        return;
    }
    ASSERT_FALSE(strDone.empty()) << "the peer never saw the connection";
    EXPECT_NE(LineField(strDone, "name"), "");
    switch (eWire) {
    case EWire::NoData:
        EXPECT_EQ(LineField(strDone, "data"), "0");
        EXPECT_EQ(LineField(strDone, "end"), "no");
        break;
    case EWire::NoEnd:
        EXPECT_EQ(LineField(strDone, "end"), "no");
        break;
    case EWire::Whole:
        EXPECT_EQ(LineField(strDone, "end"), "yes");
        EXPECT_EQ(LineField(strDone, "bytes"), std::to_string(nFileSize));
        break;
    case EWire::NothingAnnounced:
        break;
    }
}

std::vector<std::string> WithPath(const std::vector<std::string>& texts, const std::string& strPath)
{
    std::vector<std::string> out;
    // Each text is copied, so the caller's row keeps its placeholders. Only the first occurrence
    // of each placeholder is replaced.
    for (std::string s : texts) {
        if (const auto nPos = s.find("{file}"); nPos != std::string::npos)
            s.replace(nPos, 6, strPath);
        if (const auto nPos = s.find("{locked}"); nPos != std::string::npos)
            s.replace(nPos, 8, GetSystemErrorText(ERROR_SHARING_VIOLATION));
        out.push_back(std::move(s));
    }
    return out;
}
