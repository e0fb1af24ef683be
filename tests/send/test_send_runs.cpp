// rescue-send as scripts and people run it: its command line, what it shows
// while it runs, and several MCUs at once.

#include "SendRun.h"

namespace {
// ---------------------------------------------------------------------------
// The command line

struct SUsageRow
{
    const char* pszName;
    QStringList args;
    // Compared as a prefix, so a row may stop in mid-sentence and leave the rest of the message
    // free to change.
    std::string strError; // what the first line says after "rescue-send: "
};

// Keeps failure messages readable; GoogleTest would otherwise dump the row's bytes.
void PrintTo(const SUsageRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CBadUsageTest : public ::testing::TestWithParam<SUsageRow>
{
};

// Starts no peer and creates no file: the rows name a bare f.hvp, and the complaint has to be
// about the command line, not about a file that cannot be opened.
TEST_P(CBadUsageTest, BadUsageSaysWhatWasExpectedAndPointsToHelp)
{
    const SUsageRow& c = GetParam();
    CSendRun run(c.args);
    EXPECT_EQ(run.Finish(), 64);
    // Standard output stays empty so that a script reading it does not take an error message for a
    // result.
    EXPECT_EQ(run.Out(), "");
    const auto lines = SplitLines(run.Err());
    // Guards the two index accesses below, and holds the message to one line plus the pointer to
    // help.
    ASSERT_EQ(lines.size(), 2u) << run.Err();
    EXPECT_TRUE(StartsWith(lines[0], "rescue-send: " + c.strError)) << lines[0];
    EXPECT_EQ(lines[1], "Try 'rescue-send --help'.");
}

// AddressTwice counts FILE as argument 1, so its repeated address is argument 2 and argument 4.
// ScanTooLarge expects 16777214 for a /8: 2^24 addresses less the network's own and the broadcast
// address. TooManyRetries and PortAbove65535 try values beyond the upper limit, NoParallelism one
// below the lower. ScanWithNoTimeToConnect shows that a value's range can depend on the mode, as
// its message names --scan besides the option.
INSTANTIATE_TEST_SUITE_P(
    RescueSend, CBadUsageTest,
    ::testing::Values(
        SUsageRow{.pszName = "NothingGiven", .args = {}, .strError = "missing FILE and ADDRESS"},
        SUsageRow{
            .pszName = "NoAddress", .args = {"f.hvp"}, .strError = "missing ADDRESS after FILE 'f.hvp'"},
        SUsageRow{.pszName = "ShortAddress",
                  .args = {"f.hvp", "1.2.3"},
                  .strError = "'1.2.3' is not a dotted IPv4 address (expected four numbers from 0 to 255"},
        SUsageRow{.pszName = "OctetAbove255",
                  .args = {"f.hvp", "127.0.0.1", "256.0.0.1"},
                  .strError = "'256.0.0.1' is not a dotted IPv4 address"},
        SUsageRow{.pszName = "HostName",
                  .args = {"f.hvp", "mcu.local"},
                  .strError = "'mcu.local' is not a dotted IPv4 address"},
        SUsageRow{.pszName = "LeadingZero",
                  .args = {"f.hvp", "010.0.0.1"},
                  .strError = "'010.0.0.1' is not a dotted IPv4 address"},
        SUsageRow{.pszName = "AnyAddress",
                  .args = {"f.hvp", "127.0.0.1", "0.0.0.0"},
                  .strError = "'0.0.0.0' is not an MCU's address"},
        SUsageRow{.pszName = "UnknownOption",
                  .args = {"--frobnicate", "f.hvp", "127.0.0.1"},
                  .strError = "unknown option '--frobnicate'"},
        SUsageRow{.pszName = "PortAbove65535",
                  .args = {"--port", "70000", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value '70000' for --port (expected a port number from 1 to 65535)"},
        SUsageRow{.pszName = "NegativeTimeout",
                  .args = {"--idle-timeout", "-1", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value '-1' for --idle-timeout (expected seconds"},
        SUsageRow{.pszName = "TimeoutInWords",
                  .args = {"--grant-timeout=soon", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value 'soon' for --grant-timeout"},
        SUsageRow{.pszName = "WaitLockInWords",
                  .args = {"--wait-lock", "a while", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value 'a while' for --wait-lock (expected seconds, like 30 or 0.5; 0 "
                              "does not wait)"},
        SUsageRow{
            .pszName = "ShortDigest",
            .args = {"--expect-sha256", "9f86d0", "f.hvp", "127.0.0.1"},
            .strError = "invalid value '9f86d0' for --expect-sha256 (expected a SHA-256 of 64 hexadecimal "
                        "digits, or @FILE "},
        SUsageRow{.pszName = "DigestFileWithoutAName",
                  .args = {"--expect-sha256", "@", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value '@' for --expect-sha256"},
        SUsageRow{.pszName = "FlagWithAValue",
                  .args = {"--allow-empty=yes", "f.hvp", "127.0.0.1"},
                  .strError = "unknown option '--allow-empty=yes'"},
        SUsageRow{.pszName = "OptionWithoutItsValue",
                  .args = {"f.hvp", "127.0.0.1", "--verdict-timeout"},
                  .strError = "option '--verdict-timeout' needs a value"},
        SUsageRow{.pszName = "RebootAndNoReboot",
                  .args = {"--reboot", "--no-reboot", "f.hvp", "127.0.0.1"},
                  .strError = "--reboot and --no-reboot cannot be given together"},
        SUsageRow{
            .pszName = "AddressTwice",
            .args = {"f.hvp", "127.0.0.1", "127.0.0.2", "127.0.0.1"},
            .strError =
                "address 127.0.0.1 is given twice (argument 2 and argument 4); two sessions to one MCU would "
                "corrupt its rescue"},
        SUsageRow{.pszName = "RangeBackwards",
                  .args = {"f.hvp", "127.0.0.9-3"},
                  .strError = "range '127.0.0.9-3' ends before it starts"},
        SUsageRow{.pszName = "NoParallelism",
                  .args = {"--parallel", "0", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value '0' for --parallel"},
        SUsageRow{.pszName = "MissingAddressFile",
                  .args = {"--addresses", "/nonexistent/rack.txt", "f.hvp"},
                  .strError = "cannot open the address file '/nonexistent/rack.txt'"},
        SUsageRow{.pszName = "UnwritableRecord",
                  .args = {"--json-file", "/nonexistent/run.jsonl", "f.hvp", "127.0.0.1"},
                  .strError = "cannot write the JSON record to '/nonexistent/run.jsonl' ("},
        SUsageRow{.pszName = "DeadlineInWords",
                  .args = {"--deadline", "soon", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value 'soon' for --deadline (expected seconds"},
        SUsageRow{.pszName = "TooManyRetries",
                  .args = {"--retries", "101", "f.hvp", "127.0.0.1"},
                  .strError = "invalid value '101' for --retries (expected a number"},
        SUsageRow{
            .pszName = "ResumeIntoItsOwnRecord",
            .args = {"--resume-from", "run.jsonl", "--json-file", "run.jsonl", "f.hvp", "127.0.0.1"},
            .strError = "--json-file 'run.jsonl' is the record --resume-from reads; expected another file"},
        SUsageRow{.pszName = "ScanWithDryRun",
                  .args = {"--scan", "--dry-run", "10.0.0.0/24"},
                  .strError = "option '--dry-run' cannot be used with --scan"},
        SUsageRow{
            .pszName = "ScanWithoutRange",
            .args = {"--scan"},
            .strError = "missing RANGE after --scan (expected: rescue-send --scan [options] RANGE..., like"},
        SUsageRow{.pszName = "ScanTooLarge",
                  .args = {"--scan", "10.0.0.0/8"},
                  .strError = "'10.0.0.0/8' covers 16777214 addresses (expected at most 65536"},
        SUsageRow{.pszName = "ScanOfANonAddress",
                  .args = {"--scan", "10.0.0.1", "10.0.0.x"},
                  .strError = "'10.0.0.x' is not an IPv4 address (expected a network like"},
        SUsageRow{
            .pszName = "ScanWithReboot",
            .args = {"--scan", "--reboot", "10.0.0.0/24"},
            .strError =
                "option '--reboot' cannot be used with --scan (a scan sends nothing; expected only --port,"},
        SUsageRow{
            .pszName = "ScanWithNoTimeToConnect",
            .args = {"--scan", "--connect-timeout", "0", "10.0.0.0/24"},
            .strError =
                "invalid value '0' for --connect-timeout with --scan (expected seconds above 0, like 0.3)"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(RescueSend, VersionAndHelp)
{
    CSendRun version({"--version"});
    EXPECT_EQ(version.Finish(), 0);
    // Compared whole, newline included, against the version this test was compiled with; tool and
    // test must therefore be built from the same setting.
    EXPECT_EQ(version.Out(), std::string("rescue-send ") + RESCUE_VERSION + "\n");

    CSendRun help({"--help"});
    EXPECT_EQ(help.Finish(), 0);
    EXPECT_TRUE(StartsWith(help.Out(), "Usage: rescue-send [options] FILE ADDRESS...\n"));
    // Besides the options, the help must hold the section on exit statuses and two of its codes.
    // Extend this list when an option is added.
    for (const char* pszOption :
         {"--port", "--reboot", "--no-reboot", "--connect-timeout", "--grant-timeout", "--verdict-timeout",
          "--idle-timeout", "--quiet", "--json", "--json-file", "--deadline", "--scan", "--allow-empty",
          "--wait-lock", "--expect-sha256", "--no-published-checksum", "Exit status", "129", "141"})
        EXPECT_NE(help.Out().find(pszOption), std::string::npos) << pszOption;
}

// ---------------------------------------------------------------------------
// What scripts and people see while it runs

TEST(RescueSend, JsonGivesOneObjectPerEventInOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());

    // --reboot is what brings the "rebooted" event expected near the end of the sequence.
    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--json", "--reboot", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    // First the run's image, as every transfer of it reads it.
    const auto all = ParseAllEvents(run.Out());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().value("event").toString(), "start");
    EXPECT_EQ(all.front().value("file").toString(), QString::fromStdString(strFile));
    EXPECT_EQ(all.front().value("size").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(all.front().value("sha256").toString(), QString::fromStdString(Sha256Hex(strFile)));
    EXPECT_FALSE(all.front().contains("address"));
    const auto events = ParseEvents(run.Out());
    // Seven is the count of the events that are not progress, from connected to end. Stopping here
    // keeps the fixed indexes below within the list.
    ASSERT_GE(events.size(), 7u);

    // connected, granted, progress..., sent, progress..., delivered, result,
    // rebooted, end: the MCU may still be taking the last bytes once the end
    // message has been handed over.
    auto names = EventNames(events);
    EXPECT_EQ(names.front(), "connected");
    EXPECT_EQ(events.front().value("port").toInt(), static_cast<int>(peer.GetPort()));
    EXPECT_EQ(names[1], "granted");
    EXPECT_EQ(events[1].value("channel").toInt(), 5);
    // Progress events vary in number from run to run, so they are split off; what remains can be
    // compared as an exact sequence.
    std::vector<std::string> others;
    // Starts below zero so that a first progress of 0 % still counts as an increase.
    int nLastPercent = -1;
    // 0 stands for "not seen yet". That works because index 0 belongs to "connected".
    std::size_t nDelivered = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (names[i] == "delivered")
            nDelivered = i;
        if (names[i] != "progress") {
            others.push_back(names[i]);
            continue;
        }
        EXPECT_EQ(nDelivered, 0u) << "no progress after delivered";
        const int nPercent = events[i].value("percent").toInt();
        // Strictly greater, so a percentage reported twice fails as well as one that falls back.
        EXPECT_GT(nPercent, nLastPercent);
        EXPECT_EQ(events[i].value("size").toInteger(), static_cast<qint64>(SMALL));
        nLastPercent = nPercent;
    }
    EXPECT_EQ(others, (std::vector<std::string>{"connected", "granted", "sent", "delivered", "result",
                                                "rebooted", "end"}));
    EXPECT_EQ(nLastPercent, 100);
    // Without a delivered event the index would still be 0, and the checks below would read the
    // connected event.
    ASSERT_GT(nDelivered, 0u);
    // Whether or not the system tells what the MCU acknowledged (wine cannot:
    // "acked" is null), "bytes" ends at the file's size.
    const QJsonObject delivered = events[nDelivered];
    EXPECT_EQ(delivered.value("bytes").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(delivered.value("handed").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_TRUE(delivered.value("acked").isNull() ||
                delivered.value("acked").toInteger() == static_cast<qint64>(SMALL));
    // Third from the end is the result, followed by rebooted and end. The place is fixed because
    // no progress comes after delivered.
    EXPECT_EQ(events[events.size() - 3].value("status").toInt(), 0);
    // A single address and no retry, so each event must name that address and attempt 1.
    for (const auto& event : events) {
        EXPECT_EQ(event.value("address").toString(), "127.0.0.1");
        EXPECT_EQ(event.value("attempt").toInt(), 1);
    }
    const QJsonObject end = events.back();
    EXPECT_EQ(end.value("reason").toString(), "rescued");
    EXPECT_EQ(end.value("exit").toInt(), 0);
    EXPECT_EQ(end.value("bytes").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_EQ(end.value("handed").toInteger(), static_cast<qint64>(SMALL));
    EXPECT_TRUE(end.value("rebooted").toBool());
    EXPECT_GE(end.value("duration_ms").toInteger(), 0);
    // The run's summary comes last, after every address's end.
    const QJsonObject summary = SummaryEvent(run.Out());
    EXPECT_EQ(summary.value("addresses").toInt(), 1);
    // Maps each reason to the number of addresses that ended with it; comparing the whole object
    // also rules out further reasons.
    EXPECT_EQ(summary.value("reasons").toObject(), (QJsonObject{{"rescued", 1}}));
    EXPECT_EQ(summary.value("exit").toInt(), 0);
    // The run encloses the address's session, so its duration cannot be the shorter one.
    EXPECT_GE(summary.value("duration_ms").toInteger(), end.value("duration_ms").toInteger());
    // Standard output holds only events; the summary goes to standard error.
    EXPECT_NE(run.Err().find("127.0.0.1: rescued\n"), std::string::npos) << run.Err();
}

// A person reads the summary in the system's language; a program reads the
// JSON, which stays English.
TEST(RescueSend, SummaryFollowsTheSystemsLanguageAndJsonStaysEnglish)
{
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "wine takes a program's language from its own start, not from LANG set here";
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());

    // The language is set for this child process through its options, and --json is on, so one run
    // shows both sides: German on standard error, English on standard output.
    CSendRun run(PortArgs(peer.GetPort()) +
                     QStringList{"--json", "--no-reboot", QString::fromStdString(strFile), "127.0.0.1"},
                 {.strLanguage = "de_DE.UTF-8"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    EXPECT_NE(run.Err().find("127.0.0.1: gerettet\n"), std::string::npos) << run.Err();
    // The totals in German, the reasons by their stable names.
    EXPECT_NE(run.Err().find("rescue-send: 1 Adresse in "), std::string::npos) << run.Err();
    // "rescued" stays English here while the words around it are German, so a script can search
    // the totals line in any language.
    EXPECT_NE(run.Err().find(": 1 rescued; Exit-Status 0\n"), std::string::npos) << run.Err();
    const auto events = ParseEvents(run.Out());
    ASSERT_GE(events.size(), 2u);
    // With --no-reboot no rebooted event comes between, so the result sits directly before the
    // end.
    EXPECT_EQ(events[events.size() - 2].value("event").toString(), "result");
    EXPECT_EQ(events[events.size() - 2].value("message").toString(), "System is rescued successfully.");
    EXPECT_EQ(events.back().value("event").toString(), "end");
    // The same outcome reads "gerettet" in the summary above; here both message and reason must
    // stay English.
    EXPECT_EQ(events.back().value("message").toString(), "rescued");
    EXPECT_EQ(events.back().value("reason").toString(), "rescued");
}

// The command line is read in German too, seconds with a point whatever the
// locale's decimal sign; a failure reads German for a person and English in
// JSON; a resumed dry run says both notes in German.
enum class EGermanRun
{
    // Fails while the command line is read, so the row expects no end event.
    UsageError,
    // Fails on the file itself, which gives the same message in two languages to compare.
    EmptyFile,
    // Goes through reading an earlier record and planning without sending; it succeeds with status
    // 0.
    ResumedDryRun,
};

struct SGermanRow
{
    const char* pszName;
    EGermanRun eRun;
    int nExit;
    // The paths exist only once the test has made its temporary directory, so the row holds
    // placeholders that WithPaths fills in.
    std::string strErr;     // in standard error; "{file}", "{empty}", "{earlier}": their paths
    std::string strOut;     // in standard output
    // Left empty for runs without --json, which skips the check of the events.
    std::string strMessage; // the end event's, when there is one
};

void PrintTo(const SGermanRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CGermanRunTest : public ::testing::TestWithParam<SGermanRow>
{
};

// Replaces each key until a search finds none, so it copes with a key that occurs twice or not at
// all. A path must not contain its own key, or the search would go on finding it.
std::string WithPaths(std::string strText, const std::map<std::string, std::string>& paths)
{
    for (const auto& [strKey, strPath] : paths)
        for (std::size_t nAt; (nAt = strText.find(strKey)) != std::string::npos;)
            strText.replace(nAt, strKey.size(), strPath);
    return strText;
}

TEST_P(CGermanRunTest, ReadsAndSaysItInGermanAndJsonStaysEnglish)
{
#ifdef _WIN32
    GTEST_SKIP() << "wine takes a program's language from its own start, not from LANG set here";
#endif
    const SGermanRow& c = GetParam();
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strEmpty = dir.MakeFile("empty.hvp", 0);
    const std::string strEarlier = dir.File("earlier.jsonl");
    {
        // The inner block closes the file at its end, so the record is complete before the tool
        // opens it.
        QFile earlier(QString::fromStdString(strEarlier));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The smallest record that can be resumed: a start event with the image's hash and one
        // rescued end. The first raw string stops after the quote that opens the hash, and "\"}\n"
        // closes it again. The hash must be that of system.hvp, the file the dry run names.
        earlier.write(
            QByteArray::fromStdString(R"({"event":"start","sha256":")" + Sha256Hex(strFile) + "\"}\n" +
                                      R"({"event":"end","address":"127.0.0.1","reason":"rescued"})" + "\n"));
    }
    const std::map<std::string, std::string> paths{
        {"{file}", strFile}, {"{empty}", strEmpty}, {"{earlier}", strEarlier}};
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    QStringList args;
    switch (c.eRun) {
    case EGermanRun::UsageError:
        // Port 0 comes after the arguments from PortArgs, so a good port given earlier must not
        // hide the bad one.
        args = {"--port", "0", QString::fromStdString(strFile), "127.0.0.1"};
        break;
    case EGermanRun::EmptyFile:
        args = {"--json", "--no-reboot", QString::fromStdString(strEmpty), "127.0.0.1"};
        break;
    case EGermanRun::ResumedDryRun:
        args = {"--dry-run",
                "--connect-timeout",
                "0.5",
                "--resume-from",
                QString::fromStdString(strEarlier),
                QString::fromStdString(strFile),
                "127.0.0.1-2"};
        break;
    }
    CSendRun german(PortArgs(peer.GetPort()) + args, {.strLanguage = "de_DE.UTF-8"});
    EXPECT_EQ(german.Finish(), c.nExit) << german.Err();
    EXPECT_NE(german.Err().find(WithPaths(c.strErr, paths)), std::string::npos) << german.Err();
    // An empty text is found at position 0, so a row with an empty strOut makes no demand on
    // standard output.
    EXPECT_NE(german.Out().find(c.strOut), std::string::npos) << german.Out();
    if (!c.strMessage.empty()) {
        const auto ends = ParseEvents(german.Out());
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back().value("event").toString(), "end");
        // This is the English counterpart of the German text checked above, with the same path
        // filled into both.
        EXPECT_EQ(ends.back().value("message").toString().toStdString(), WithPaths(c.strMessage, paths));
    }
}

// The usage row's text runs across the line break into the German pointer to help, so it pins both
// lines. The empty file's row gives one failure in both languages, which shows that translating
// the one for a person leaves the JSON alone.
INSTANTIATE_TEST_SUITE_P(
    RescueSend, CGermanRunTest,
    ::testing::Values(
        SGermanRow{
            .pszName = "AUsageError",
            .eRun = EGermanRun::UsageError,
            .nExit = 64,
            .strErr = "rescue-send: ungültiger Wert '0' für --port (erwartet: eine Portnummer von 1 bis "
                      "65535)\nMehr mit 'rescue-send --help'.\n",
            .strOut = "",
            .strMessage = ""},
        SGermanRow{
            .pszName = "AnEmptyFile",
            .eRun = EGermanRun::EmptyFile,
            .nExit = 6,
            .strErr = "127.0.0.1: Die Datei {empty} ist leer; eine MCU nähme 0 Bytes als vollständiges "
                      "Abbild (--allow-empty sendet sie)\n",
            .strOut = "",
            .strMessage = "The file {empty} is empty; an MCU would take 0 bytes as a complete image "
                          "(--allow-empty sends it)"},
        SGermanRow{
            .pszName = "AResumedDryRun",
            .eRun = EGermanRun::ResumedDryRun,
            .nExit = 0,
            .strErr = "rescue-send: setze '{earlier}' fort: 1 von 2 Adressen übrig, die anderen gerettet\n",
            .strOut = "rescue-send: Probelauf: 1 Adresse, höchstens 1 zugleich (",
            .strMessage = ""}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct SJsonErrorRow
{
    const char* pszName;
    bool bOddMissingPath; // a file that is not there, its name full of JSON's escapes
    // Expected in three places: the process's status, the error event's code and the end event's
    // exit.
    int nExit;
};

void PrintTo(const SJsonErrorRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class CJsonErrorTest : public ::testing::TestWithParam<SJsonErrorRow>
{
};

TEST_P(CJsonErrorTest, JsonErrorsCarryTheExitStatusAndEscapedText)
{
    const SJsonErrorRow& c = GetParam();
    CTempDir dir;
    // Status 2 makes the peer answer with a failure. In the odd-name row the file cannot be
    // opened, so the outcome is 6 and not the peer's 2.
    CPeerHost peer({"--status", "2"});
    ASSERT_TRUE(peer.IsRunning());
    // The name holds a quote, a backslash and a tab, characters JSON has to escape. Parsing must
    // give back exactly this path; a missing escape would break the line or change the name.
    const std::string strOddPath = dir.File("quote\" back\\slash\ttab.hvp");
    const std::string strFile = c.bOddMissingPath ? strOddPath : dir.MakeFile("system.hvp", SMALL);
    // The clause comes from the system's own wording for the error, so it is looked up here
    // instead of being spelled out.
    const std::string strMessage = c.bOddMissingPath ? "Cannot open the file " + strOddPath + " (" +
                                                           GetSystemErrorClause(ERR_ODD_NAME) + ")"
                                                     : "The packet file is invalid!";
    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
    EXPECT_EQ(run.Finish(), c.nExit);
    const auto events = ParseEvents(run.Out());
    ASSERT_GE(events.size(), 2u);
    // The error comes directly before the address's end, so it is second from last; the size check
    // above makes the subtraction valid.
    const QJsonObject& error = events[events.size() - 2];
    EXPECT_EQ(error.value("event").toString(), "error");
    EXPECT_EQ(error.value("code").toInt(), c.nExit);
    EXPECT_EQ(error.value("message").toString().toStdString(), strMessage);
    EXPECT_EQ(events.back().value("event").toString(), "end");
    EXPECT_EQ(events.back().value("exit").toInt(), c.nExit);
    // The end repeats the error's message, so a reader that looks only at end events still learns
    // the cause.
    EXPECT_EQ(events.back().value("message").toString().toStdString(), strMessage);
}

// One row fails on the MCU's verdict, the other on this side before a transfer, so both sources of
// an error go through the same events.
INSTANTIATE_TEST_SUITE_P(
    RescueSend, CJsonErrorTest,
    ::testing::Values(SJsonErrorRow{.pszName = "InvalidFile", .bOddMissingPath = false, .nExit = 2},
                      SJsonErrorRow{.pszName = "OddNameCannotBeOpened", .bOddMissingPath = true, .nExit = 6}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(RescueSend, PlainProgressEveryTenPercentUnlessQuiet)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());

    CSendRun loud(PortArgs(peer.GetPort()) + QStringList{QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(loud.Finish(), 0);
    std::vector<std::string> percents;
    // Without --json or --quiet, progress and totals go to standard error. The address's own
    // result is not among these lines, or it would show up in the list compared below.
    auto lines = SplitLines(loud.Err());
    // The totals come last, on a terminal or not.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), "rescue-send: 1 address in ")) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(": 1 rescued; exit status 0")) << lines.back();
    // The totals do not start with the address, so they have to go before the loop checks each
    // line for it.
    lines.pop_back();
    for (const std::string& strLine : lines) {
        ASSERT_TRUE(StartsWith(strLine, "127.0.0.1: ")) << strLine;
        percents.push_back(strLine.substr(11, strLine.find('%') - 11));
    }
    // Compared as an exact list: each step of ten once, in order, with no 0 and nothing between.
    EXPECT_EQ(percents,
              (std::vector<std::string>{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));

    CSendRun quiet(PortArgs(peer.GetPort()) +
                   QStringList{"--quiet", QString::fromStdString(strFile), "127.0.0.1"});
    ASSERT_EQ(quiet.Finish(), 0);
    // --quiet drops progress and totals, and the result goes to standard output, alone.
    EXPECT_EQ(quiet.Err(), "");
    EXPECT_EQ(quiet.Out(), "127.0.0.1: rescued\n");
}

TEST(RescueSend, PercentAndBytesAgreeAndEndAtTheFileSize)
{
    // Header bytes count toward the bar, not toward what a person reads: a small
    // file must not read 100 % with a third of it still to go.
    CTempDir dir;
    CPeerHost peer;
    ASSERT_TRUE(peer.IsRunning());
    for (std::size_t nSize : {std::size_t{3000}, std::size_t{1018}, std::size_t{10 * 1024}, SMALL}) {
        SCOPED_TRACE(nSize);
        // The size is part of the name, so each round has its own file in the shared directory.
        const std::string strFile = dir.MakeFile("system-" + std::to_string(nSize) + ".hvp", nSize);

        CSendRun json(PortArgs(peer.GetPort()) +
                      QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
        ASSERT_EQ(json.Finish(), 0) << json.Err();
        // Stays -1 if no progress event arrives, which then fails the comparison with the size
        // after the loop.
        qint64 nLastBytes = -1;
        for (const auto& event : ParseEvents(json.Out())) {
            if (event.value("event").toString() != "progress")
                continue;
            const qint64 nBytes = event.value("bytes").toInteger();
            // Whole-number division rounds down: 2999 of 3000 bytes give 299900 / 3000 = 99, so
            // 100 % appears only when the last byte is counted.
            EXPECT_EQ(event.value("percent").toInteger(), nBytes * 100 / static_cast<qint64>(nSize));
            nLastBytes = nBytes;
        }
        EXPECT_EQ(nLastBytes, static_cast<qint64>(nSize));

        CSendRun plain(PortArgs(peer.GetPort()) + QStringList{QString::fromStdString(strFile), "127.0.0.1"});
        ASSERT_EQ(plain.Finish(), 0);
        auto lines = SplitLines(plain.Err());
        // One progress line and the totals are the least there can be; after the totals are
        // removed, back() still has a line to return.
        ASSERT_GE(lines.size(), 2u);
        lines.pop_back(); // the totals
        if (nSize == 3000) {
            // 3000 / 1024 is about 2.93, shown as 2.9. Both figures must be the file's size,
            // without the header bytes.
            EXPECT_EQ(lines.back(), "127.0.0.1: 100% (2.9 KiB of 2.9 KiB)");
        }
        EXPECT_TRUE(StartsWith(lines.back(), "127.0.0.1: 100% (")) << lines.back();
    }
}

// ---------------------------------------------------------------------------
// Several MCUs

TEST(RescueSend, ThreeMcusRescuedInParallel)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 1u << 20);
    // Each verdict waits long enough that a tool serving one MCU after another
    // could not have all three granted before the first verdict. One simulated
    // MCU per loopback address, all on one port.
    const QStringList delay{"--verdict-delay", "1000"};
    std::vector<std::unique_ptr<CPeerHost>> peers;
    // The first peer comes up alone because its port is needed before the other two can be told
    // where to listen.
    peers.push_back(std::make_unique<CPeerHost>(delay));
    ASSERT_TRUE(peers[0]->IsRunning());
    const QString strPort = QString::number(peers[0]->GetPort());
    for (const char* pszAddress : {"127.0.0.2", "127.0.0.3"}) {
        peers.push_back(
            std::make_unique<CPeerHost>(delay + QStringList{"--listen", pszAddress + (":" + strPort)}));
        ASSERT_TRUE(peers.back()->IsRunning());
    }

    CSendRun run(PortArgs(peers[0]->GetPort()) + QStringList{"--json", "--reboot",
                                                             QString::fromStdString(strFile), "127.0.0.1",
                                                             "127.0.0.2", "127.0.0.3"});
    ASSERT_EQ(run.Finish(), 0) << run.Err();
    // The results stand in the order of the arguments, in one piece, whichever MCU finished first.
    EXPECT_NE(run.Err().find("127.0.0.1: rescued\n127.0.0.2: rescued\n127.0.0.3: rescued\n"),
              std::string::npos)
        << run.Err();

    const auto names = EventNames(ParseEvents(run.Out()));
    const auto firstResult = std::find(names.begin(), names.end(), "result");
    // Counts the grants up to the first result. Three of them mean that all sessions were open at
    // once; one MCU after another would give 1.
    EXPECT_EQ(std::count(names.begin(), firstResult, "granted"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "rebooted"), 3);

    for (auto& pPeer : peers) {
        // The tool's exit does not mean the peers have printed their last line, so each is waited
        // for before the line is looked up.
        ASSERT_TRUE(pPeer->WaitForLine("done "));
        const std::string strLine = pPeer->FindLine("done ");
        // The hash as the peer received it, compared with the file: this shows the bytes arrived
        // intact, which the tool's own success message cannot.
        EXPECT_EQ(LineField(strLine, "sha256"), Sha256Hex(strFile)) << strLine;
        EXPECT_EQ(LineField(strLine, "end"), "yes") << strLine;
        EXPECT_EQ(LineField(strLine, "reboot"), "yes") << strLine;
    }
}

TEST(RescueSend, SeveralAddressesExitWithTheFirstFailureInArgumentOrder)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    // The peer answers on 127.0.0.1 only; 127.0.0.2 on the same port refuses, and
    // refuses sooner than the peer's verdict comes.
    CPeerHost peer({"--status", "2"});
    // The refusal is worded by the system, so its text is looked up and then used in both expected
    // summaries.
    const std::string strRefused = GetSystemErrorText(ERR_CONNECTION_REFUSED);
    ASSERT_TRUE(peer.IsRunning());
    // The same two failures in both orders. If the earliest failure decided, both cases would exit
    // with 4, as the refusal comes first in time; the expected 2 and 4 show that position decides.
    const struct
    {
        QStringList addresses;
        int nExit;
        std::string strSummary;
    } cases[] = {
        {{"127.0.0.1", "127.0.0.2"},
         2,
         "127.0.0.1: The packet file is invalid!\n127.0.0.2: " + strRefused + "\n"},
        {{"127.0.0.2", "127.0.0.1"},
         4,
         "127.0.0.2: " + strRefused + "\n127.0.0.1: The packet file is invalid!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses.join(' ').toStdString());
        // --quiet leaves just the results on standard output, which allows an exact comparison.
        // The one peer has to serve a session in each round.
        CSendRun run(PortArgs(peer.GetPort()) + QStringList{"--quiet", QString::fromStdString(strFile)} +
                     c.addresses);
        EXPECT_EQ(run.Finish(), c.nExit);
        EXPECT_EQ(run.Out(), c.strSummary);
    }
}

TEST(RescueSend, TerminationStopsTheTransferWithoutAnEnd)
{
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows has no SIGTERM; its console control events end the tool, tried by hand (docs/windows.md)";
#endif
    CTempDir dir;
    // The peer stops reading after 65536 bytes and the file exceeds the buffers, so the transfer
    // is still stuck halfway when the signal arrives.
    const std::string strFile = dir.MakeFile("system.hvp", LARGER_THAN_BUFFERS);
    CPeerHost peer({"--stop-reading-after", "65536"});
    ASSERT_TRUE(peer.IsRunning());

    CSendRun run(PortArgs(peer.GetPort()) +
                 QStringList{"--json", QString::fromStdString(strFile), "127.0.0.1"});
    // Waiting for the grant makes sure the signal lands during a transfer and not while the tool
    // is starting or connecting.
    ASSERT_TRUE(run.WaitForOutput("\"granted\""));
    run.Terminate();
    // The shell's convention for a process ended by a signal: 128 plus 15 for SIGTERM, 143 in all.
    EXPECT_EQ(run.Finish(), 128 + 15);
    const auto events = ParseEvents(run.Out());
    ASSERT_FALSE(events.empty());
    // Even when interrupted, the run closes the address's events with an end, so a reader of the
    // JSON is not left waiting for one.
    EXPECT_EQ(events.back().value("event").toString(), "end");
    EXPECT_EQ(events.back().value("reason").toString(), "interrupted");
    EXPECT_EQ(events.back().value("message").toString(), "interrupted");
    const auto names = EventNames(events);
    // "sent" is reported once the end message has been handed over. Its absence shows that the MCU
    // was not told that a cut-off file is complete.
    EXPECT_EQ(std::count(names.begin(), names.end(), "sent"), 0);
    EXPECT_NE(run.Err().find("127.0.0.1: interrupted\n"), std::string::npos);
}
} // namespace
