// A published checksum, or one the operator expects, holds the image before
// any MCU is contacted.

#include "SendRun.h"

namespace {
// Puts one image through a table of sidecars, SHA256SUMS listings and arguments, with one
// rescue-send run per row against a single peer process that outlives them all. Each row checks
// what the start event says of the expected digest and where it came from, then either a rescue or
// a refusal with exit status 8. The rows share one directory, so both checksum files are rewritten
// or removed before each run. nSent counts the runs that should reach the peer, and a last probe
// run turns that count into proof that the refused ones never connected.
TEST(RescueSendChecksum, AnImageIsSentOnlyWhenWhatIsPublishedOrExpectedOfItMatches)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 5000);
    const std::string strSha = Sha256Hex(strFile);
    // Well formed as a digest, 64 hex digits, so a row that uses it is refused for a mismatch and
    // not for being unreadable.
    const std::string strOther(64, 'a');
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    const struct
    {
        const char* pszName;
        std::string strSidecar; // system.hvp.sha256; "" for none
        std::string strSums;    // SHA256SUMS; "" for none
        QStringList args;
        int nExit;
        std::string strExpectedFrom; // the start event's; "" for none
        // Empty beside a non-empty strExpectedFrom means a source was named but gave no digest, as
        // with "404 Not Found"; that is refused too, not treated as nothing published.
        std::string strExpected;
    } cases[] = {
        {"none published", "", "", {}, 0, "", ""},
        {"a bare sidecar", strSha + "\n", "", {}, 0, "system.hvp.sha256", strSha},
        {"a sidecar in sha256sum's text form",
         strSha + "  system.hvp\n",
         "",
         {},
         0,
         "system.hvp.sha256",
         strSha},
        {"a sidecar in the binary form", strSha + " *system.hvp\n", "", {}, 0, "system.hvp.sha256", strSha},
        {"a sidecar in the tag form",
         "SHA256 (system.hvp) = " + strSha + "\n",
         "",
         {},
         0,
         "system.hvp.sha256",
         strSha},
        {"a wrong sidecar", strOther + "  system.hvp\n", "", {}, 8, "system.hvp.sha256", strOther},
        {"a sidecar that holds no digest", "404 Not Found\n", "", {}, 8, "system.hvp.sha256", ""},
        {"a listing",
         "",
         strOther + "  other.hvp\n" + strSha + "  system.hvp\n",
         {},
         0,
         "SHA256SUMS",
         strSha},
        {"a listing with another digest too",
         "",
         strSha + "  system.hvp\n" + strOther + "  system.hvp\n",
         {},
         8,
         "SHA256SUMS",
         strOther},
        {"a listing of other files only", "", strOther + "  other.hvp\n", {}, 0, "", ""},
        {"a wrong sidecar, not looked for", strOther + "\n", "", {"--no-published-checksum"}, 0, "", ""},
        {"--expect-sha256 right, in upper case",
         "",
         "",
         {"--expect-sha256", QString::fromStdString(strSha).toUpper()},
         0,
         "--expect-sha256",
         strSha},
        {"--expect-sha256 wrong",
         "",
         "",
         {"--expect-sha256", QString::fromStdString(strOther)},
         8,
         "--expect-sha256",
         strOther},
        {"--expect-sha256 over a wrong sidecar",
         strOther + "\n",
         "",
         {"--expect-sha256", QString::fromStdString(strSha)},
         0,
         "--expect-sha256",
         strSha},
        {"--expect-sha256 @FILE",
         "",
         "",
         {"--expect-sha256", QString::fromStdString("@" + dir.File("given"))},
         0,
         dir.File("given"),
         strSha},
        {"--expect-sha256 @FILE missing",
         "",
         "",
         {"--expect-sha256", QString::fromStdString("@" + dir.File("missing"))},
         8,
         dir.File("missing"),
         ""},
    };
    {
        // The block closes the file before the first run reads it. Its tag names renamed.hvp, yet
        // the row expects a rescue: a digest given with @FILE counts whatever file name stands
        // beside it.
        QFile given(QString::fromStdString(dir.File("given")));
        ASSERT_TRUE(given.open(QIODevice::WriteOnly));
        given.write(QByteArray::fromStdString("SHA256 (renamed.hvp) = " + strSha + "\n"));
    }
    std::size_t nSent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Removing on empty text matters as much as writing: a sidecar left by the row before
        // would decide this one. The file closes when the lambda returns, so the text is on disk
        // before the tool starts.
        const auto writeOrRemove = [](const std::string& strPath, const std::string& strText) {
            QFile file(QString::fromStdString(strPath));
            if (strText.empty()) {
                file.remove();
                return;
            }
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray::fromStdString(strText));
        };
        writeOrRemove(strFile + ".sha256", c.strSidecar);
        writeOrRemove(dir.File("SHA256SUMS"), c.strSums);
        CSendRun run(PortArgs(peer.GetPort()) + c.args +
                     QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"});
        ASSERT_EQ(run.Finish(), c.nExit) << run.Err();
        // ParseAllEvents keeps the start event; ParseEvents, used further down, leaves it out,
        // which is why a refused run shows just "error" and "end" there.
        const auto events = ParseAllEvents(run.Out());
        ASSERT_FALSE(events.empty());
        const QJsonObject start = events.front();
        ASSERT_EQ(start.value("event").toString(), "start");
        EXPECT_EQ(start.value("sha256").toString().toStdString(), strSha);
        EXPECT_EQ(start.value("expected_from").toString().toStdString(), c.strExpectedFrom);
        // A field that is absent reads as "", so rows without a published digest need no case of
        // their own. The upper-case row expects strSha as Sha256Hex spells it: the digest is
        // reported in one form however it was typed.
        EXPECT_EQ(start.value("expected_sha256").toString().toStdString(), c.strExpected);
        const auto ends = EndEvents(ParseEvents(run.Out()));
        ASSERT_EQ(ends.count("127.0.0.1"), 1u);
        const QJsonObject end = ends.at("127.0.0.1");
        if (c.nExit == 0) {
            EXPECT_EQ(end.value("reason").toString(), "rescued");
            ++nSent;
            // The peer may log its done line after the tool has exited. Waiting here settles each
            // row's connection before the next row starts.
            ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() == nSent; }, 30s));
        } else {
            EXPECT_EQ(end.value("reason").toString(), "checksum-mismatch");
            EXPECT_EQ(end.value("bytes").toInt(), 0);
            EXPECT_EQ(EventNames(ParseEvents(run.Out())), (std::vector<std::string>{"error", "end"}))
                << "nothing was contacted";
            const std::string strMessage = end.value("message").toString().toStdString();
            // Without an expected digest there is nothing to quote; otherwise the message must
            // show both the image's digest and the one it was held against.
            if (!c.strExpected.empty()) {
                EXPECT_NE(strMessage.find(strSha), std::string::npos) << strMessage;
                EXPECT_NE(strMessage.find(c.strExpected), std::string::npos) << strMessage;
            }
        }
    }
    // A refused run that had connected would have left a done line by now.
    CSendRun probe(PortArgs(peer.GetPort()) + QStringList{"--quiet", "--no-reboot", "--no-published-checksum",
                                                          QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(probe.Finish(), 0);
    ASSERT_TRUE(ServeUntil([&] { return peer.LinesWith("done ").size() == nSent + 1; }, 30s));
    // Eleven of the sixteen rows are sent, so twelve done lines are due with the probe's; a
    // thirteenth would belong to a refused run.
    EXPECT_EQ(peer.LinesWith("done ").size(), nSent + 1) << "no refused run reached the MCU";
}
} // namespace
