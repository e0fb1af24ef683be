// rescue-send's JSON record as a file: it never overwrites the run's inputs,
// it is locked before it is emptied, it exists from the start, it says when
// it could not be written, it chains across resumes and a dry run writes one.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/File.h"
#include "kit/tool/RecordFile.h"
#include "support/PeerProcess.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

namespace {
constexpr std::size_t SMALL = 20000;

std::string ReadText(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

void WriteText(const std::string& strPath, const std::string& strText)
{
    QFile file(QString::fromStdString(strPath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(strText));
}

std::vector<QJsonObject> Events(const std::string& strText)
{
    std::vector<QJsonObject> events;
    for (const QByteArray& line : QByteArray::fromStdString(strText).split('\n'))
        if (!line.trimmed().isEmpty())
            events.push_back(QJsonDocument::fromJson(line).object());
    return events;
}

std::vector<QJsonObject> OfEvent(const std::vector<QJsonObject>& events, const char* pszEvent)
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events)
        if (event.value("event").toString() == QLatin1String(pszEvent))
            found.push_back(event);
    return found;
}

QStringList Args(std::initializer_list<std::string> args)
{
    QStringList list;
    for (const std::string& str : args)
        list.push_back(QString::fromStdString(str));
    return list;
}

// Each input of a run reached by another name than the record's.
TEST(RescueSendRecordFile, ARecordThatIsOneOfTheInputsIsRefusedAndTheInputKept)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strList = dir.File("list.txt");
    WriteText(strList, "127.0.0.1\n");
    const std::string strEarlier = dir.File("run1.jsonl");
    WriteText(strEarlier, "{\"event\":\"start\",\"sha256\":\"" + Sha256Hex(strFile) + "\"}\n");
    std::error_code ec;
    struct SInput
    {
        const char* pszName;
        std::string strPath;
        QStringList (*args)(const std::string& strRecord, const std::string& strInput,
                            const std::string& strFile, const std::string& strList);
    };
    const SInput inputs[] = {
        {"the packet file", strFile,
         [](const std::string& strRecord, const std::string& strInput, const std::string&,
            const std::string&) {
             return Args({"--port", "7", "--json-file", strRecord, strInput, "127.0.0.1"});
         }},
        {"an address list", strList,
         [](const std::string& strRecord, const std::string& strInput, const std::string& strFile,
            const std::string&) {
             return Args({"--port", "7", "--json-file", strRecord, "--addresses", strInput, strFile});
         }},
        {"an earlier record", strEarlier,
         [](const std::string& strRecord, const std::string& strInput, const std::string& strFile,
            const std::string&) {
             return Args(
                 {"--port", "7", "--json-file", strRecord, "--resume-from", strInput, strFile, "127.0.0.1"});
         }},
    };
    for (const SInput& input : inputs) {
        const std::filesystem::path path(input.strPath);
        const std::string strName = path.filename().string();
        const std::string strLink = dir.File("link-" + strName);
        const std::string strHard = dir.File("hard-" + strName);
        std::filesystem::remove(strLink, ec);
        std::filesystem::remove(strHard, ec);
        // Windows makes symbolic links only with a privilege (wine not at all):
        // there the row goes, said in the test's output.
        std::filesystem::create_symlink(path, strLink, ec);
        const bool bSymlink = !ec;
        if (!bSymlink)
            std::printf("no symbolic link here (%s): that row is left out\n", ec.message().c_str());
        std::filesystem::create_hard_link(path, strHard, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::string strBefore = ReadText(input.strPath);
        const struct
        {
            const char* pszHow;
            std::string strRecord;
        } names[] = {
            {"with ./ before it", dir.Path() + "/./" + strName},
            {"by a path through ..",
             dir.Path() + "/../" + std::filesystem::path(dir.Path()).filename().string() + "/" + strName},
            {"through a symbolic link", strLink},
            {"through a hard link", strHard},
        };
        for (const auto& name : names) {
            if (name.strRecord == strLink && !bSymlink)
                continue;
            SCOPED_TRACE(std::string(input.pszName) + " " + name.pszHow);
            CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                            input.args(name.strRecord, input.strPath, strFile, strList));
            EXPECT_EQ(run.Finish(), 64) << run.Err();
            EXPECT_NE(run.Err().find("--json-file '" + name.strRecord + "'"), std::string::npos) << run.Err();
            EXPECT_EQ(ReadText(input.strPath), strBefore);
        }
    }
}

// A second run given the same record is refused before it touches the file,
// or waits for it with --wait-lock.
TEST(RescueSendRecordFile, ASecondWriterIsRefusedAndTheFirstRunsRecordKept)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strRecord = dir.File("run.jsonl");
    WriteText(strRecord, "the first run's record\n");
    CRecordFile first;
    ASSERT_EQ(first.Open(strRecord), 0);
    ASSERT_EQ(first.TryLock(), 0);
    for (const QStringList& wait : {QStringList{}, QStringList{"--wait-lock", "0.2"}}) {
        SCOPED_TRACE(wait.join(' ').toStdString());
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                        wait + Args({"--port", "7", "--json-file", strRecord, strFile, "127.0.0.1"}));
        EXPECT_EQ(run.Finish(), 64) << run.Err();
        EXPECT_NE(run.Err().find("is being written by another run"), std::string::npos) << run.Err();
        EXPECT_EQ(ReadText(strRecord), "the first run's record\n");
    }

    // Once the first run lets go, the waiting run writes its own.
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    QProcess second;
    second.start(QStringLiteral(RESCUE_SEND_PATH),
                 Args({"--wait-lock", "30", "--no-reboot", "--port", std::to_string(peer.GetPort()),
                       "--json-file", strRecord, strFile, "127.0.0.1"}));
    ASSERT_TRUE(ServeUntil([&] { return second.readAllStandardError().contains("waiting up to 30 s"); }));
    first.Close();
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    const auto events = Events(ReadText(strRecord));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().value("event").toString(), "start");
    EXPECT_EQ(OfEvent(events, "summary").size(), 1u);
}

#ifndef _WIN32
// A FIFO that nothing reads would hold the run in open() for ever; one with
// a reader gets the record.
TEST(RescueSendRecordFile, AFifoWithoutAReaderIsRefusedAndOneWithAReaderWrittenTo)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strFifo = dir.File("record.fifo");
    ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strFifo)}), 0);
    {
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                        Args({"--port", "7", "--json-file", strFifo, strFile, "127.0.0.1"}));
        EXPECT_EQ(run.Finish(), 64) << run.Err();
        EXPECT_NE(run.Err().find("it is a FIFO that nothing reads"), std::string::npos) << run.Err();
    }
    QProcess reader;
    reader.start("cat", {QString::fromStdString(strFifo)});
    ASSERT_TRUE(reader.waitForStarted());
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                    Args({"--no-reboot", "--port", std::to_string(peer.GetPort()), "--json-file", strFifo,
                          strFile, "127.0.0.1"}));
    // cat opens the FIFO in its own time: the run may come first.
    const int nExit = run.Finish();
    if (reader.state() != QProcess::NotRunning && nExit == 0) {
        ASSERT_TRUE(reader.waitForFinished(60000));
    }
    if (nExit == 64 && run.Err().find("nothing reads") != std::string::npos) {
        reader.kill();
        reader.waitForFinished();
        GTEST_SKIP() << "the reader had not opened the FIFO yet";
    }
    EXPECT_EQ(nExit, 0) << run.Err();
    const auto events = Events(reader.readAllStandardOutput().toStdString());
    EXPECT_EQ(OfEvent(events, "end").size(), 1u);
    EXPECT_EQ(OfEvent(events, "summary").size(), 1u);
}
#endif

// A record that could not be written says so with the system's text, and the
// run's status says that what it did is not all on record.
TEST(RescueSendRecordFile, ARecordThatCannotBeWrittenEndsWithStatus74)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    CPeerProcess peer;
    ASSERT_TRUE(peer.IsRunning());
    CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                    Args({"--no-reboot", "--port", std::to_string(peer.GetPort()), "--json-file", "/dev/full",
                          strFile, "127.0.0.1"}));
    EXPECT_EQ(run.Finish(), 74) << run.Err();
    EXPECT_NE(run.Err().find("No space left on device"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("is incomplete: it stops after line 0"), std::string::npos) << run.Err();
    EXPECT_NE(run.Out().find("127.0.0.1: rescued"), std::string::npos) << run.Out();
}

// A signal while the run waits for its image still leaves a whole record:
// start with no image, an end per address, the summary.
TEST(RescueSendRecordFile, ASignalDuringTheImagesWaitLeavesAWholeRecord)
{
#ifdef _WIN32
    GTEST_SKIP() << "QProcess::terminate() sends no signal on Windows";
#else
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // Seen under ThreadSanitizer alone, on a loaded machine, in two of six
    // runs: the child built with it did not end on the signal during its
    // wait. The row runs in the ordinary and the AddressSanitizer suites.
    GTEST_SKIP() << "under ThreadSanitizer a signal during the image's wait was seen not to end the child";
#endif
#endif
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strRecord = dir.File("run.jsonl");
    WriteText(strRecord, "{\"event\":\"summary\",\"rescued\":50}\n");
    CFile holder;
    ASSERT_TRUE(holder.OpenReadExclusive(strFile));
    QProcess run;
    run.start(QStringLiteral(RESCUE_SEND_PATH), Args({"--wait-lock", "60", "--port", "7", "--json-file",
                                                      strRecord, strFile, "127.0.0.1", "127.0.0.2"}));
    ASSERT_TRUE(ServeUntil([&] { return run.readAllStandardError().contains("is in use"); }));
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 143);
    const auto events = Events(ReadText(strRecord));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().value("event").toString(), "start");
    EXPECT_TRUE(events.front().value("sha256").isNull());
    const auto ends = OfEvent(events, "end");
    ASSERT_EQ(ends.size(), 2u);
    for (const QJsonObject& end : ends)
        EXPECT_EQ(end.value("reason").toString(), "not-started");
    ASSERT_EQ(OfEvent(events, "summary").size(), 1u);
    EXPECT_EQ(OfEvent(events, "summary").front().value("exit").toInt(), 143);
#endif
}

// Run 1 rescues some, run 2 the rest from run 1's record, and a dry run from
// run 2's record alone plans nothing: the newest record is enough.
TEST(RescueSendRecordFile, ResumesChainThroughCarriedEventsAndADryRunPlansFromTheNewest)
{
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", SMALL);
    const std::string strRun1 = dir.File("run1.jsonl"), strRun2 = dir.File("run2.jsonl"),
                      strRun3 = dir.File("run3.jsonl");
    CPeerProcess peer({"--listen", "127.0.1.1:0"});
    ASSERT_TRUE(peer.IsRunning());
    // The second address has no MCU on the first run's port.
    const std::string strPort = std::to_string(peer.GetPort());
    {
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                        Args({"--no-reboot", "--connect-timeout", "2", "--port", strPort, "--json-file",
                              strRun1, strFile, "127.0.0.1", "127.0.0.3"}));
        EXPECT_EQ(run.Finish(), 4) << run.Err();
    }
    {
        CProgramRun run(QStringLiteral(RESCUE_SEND_PATH),
                        Args({"--no-reboot", "--port", strPort, "--resume-from", strRun1, "--json-file",
                              strRun2, strFile, "127.0.0.1", "127.0.0.3", "127.0.1.1"}));
        EXPECT_EQ(run.Finish(), 4) << run.Err();
        const auto events = Events(ReadText(strRun2));
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].value("event").toString(), "start");
        EXPECT_EQ(events[1].value("event").toString(), "carried");
        EXPECT_EQ(events[1].value("address").toString(), "127.0.0.1");
        EXPECT_EQ(events[1].value("from").toString(),
                  Events(ReadText(strRun1)).front().value("run").toString());
        const QJsonObject summary = OfEvent(events, "summary").front();
        EXPECT_EQ(summary.value("carried").toInt(), 1);
        EXPECT_EQ(summary.value("addresses").toInt(), 2);
        EXPECT_EQ(summary.value("rescued").toInt(), 1);
    }
    const std::string strCarriedFrom =
        Events(ReadText(strRun1)).front().value("run").toString().toStdString();
    CProgramRun dry(QStringLiteral(RESCUE_SEND_PATH),
                    Args({"--dry-run", "--json", "--json-file", strRun3, "--resume-from", strRun2, strFile,
                          "127.0.0.1", "127.0.0.3", "127.0.1.1"}));
    EXPECT_EQ(dry.Finish(), 0) << dry.Err();
    EXPECT_EQ(dry.Out(), ReadText(strRun3));
    const auto events = Events(ReadText(strRun3));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.front().value("dry_run").toBool());
    EXPECT_EQ(events.front().value("sha256").toString().toStdString(), Sha256Hex(strFile));
    const auto carried = OfEvent(events, "carried");
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].value("from").toString().toStdString(), strCarriedFrom);
    const auto planned = OfEvent(events, "planned");
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].value("address").toString(), "127.0.0.3");
    EXPECT_EQ(OfEvent(events, "open_files").size(), 1u);
    EXPECT_TRUE(OfEvent(events, "end").empty());
    const QJsonObject summary = OfEvent(events, "summary").front();
    EXPECT_EQ(summary.value("planned").toInt(), 1);
    EXPECT_EQ(summary.value("skipped").toInt(), 2);
    EXPECT_EQ(summary.value("exit").toInt(), 0);
    // No MCU heard of the dry run.
    EXPECT_EQ(peer.LinesWith("127.0.0.3").size(), 0u);

    // Several records of the same image together; of two images, refused.
    CProgramRun both(QStringLiteral(RESCUE_SEND_PATH),
                     Args({"--dry-run", "--json", "--resume-from", strRun1, "--resume-from", strRun2, strFile,
                           "127.0.0.1", "127.0.0.3", "127.0.1.1"}));
    EXPECT_EQ(both.Finish(), 0) << both.Err();
    EXPECT_EQ(OfEvent(Events(both.Out()), "carried").size(), 2u);
    const std::string strOther = dir.File("other.jsonl");
    WriteText(strOther, "{\"event\":\"start\",\"sha256\":\"" + std::string(64, '0') + "\"}\n");
    CProgramRun two(
        QStringLiteral(RESCUE_SEND_PATH),
        Args({"--dry-run", "--resume-from", strRun1, "--resume-from", strOther, strFile, "127.0.0.1"}));
    EXPECT_EQ(two.Finish(), 64);
    EXPECT_NE(two.Err().find("name two images"), std::string::npos) << two.Err();
}
} // namespace

namespace {
#ifndef _WIN32
// A file system that fills up while the run writes its record: a tmpfs of two
// pages, one of them taken, in a mount namespace of the test's own.
TEST(RescueSendRecordFile, AFullFileSystemMidRunEndsWithStatus74AndSaysWhereTheRecordStops)
{
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (unshare -rm refused: no user namespaces?)";
    CTempDir dir;
    const std::string strFile = dir.MakeFile("system.hvp", 400000);
    const std::string strMount = dir.File("small");
    std::filesystem::create_directory(strMount);
    // Eight MCUs that take two seconds for the file: their progress, read as
    // it moves, fills the page the record has.
    QStringList peerArgs{"--read-rate", "200000"};
    for (int n = 1; n <= 7; ++n)
        peerArgs << "--listen" << QString("127.0.1.%1:0").arg(n);
    CPeerProcess peer(peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    const std::string strRecord = strMount + "/run.jsonl";
    // The record lives in the namespace only: what it holds is said on the way out.
    const std::string strScript =
        "mount -t tmpfs -o size=8k tmpfs '" + strMount + "' && head -c 4096 /dev/zero > '" + strMount +
        "/fill' || exit 99; \"$0\" \"$@\"; s=$?; echo \"lines $(wc -l < '" + strRecord +
        "') last $(tail -c 1 '" + strRecord + "' | od -An -tx1)\"; exit $s";
    CProgramRun run(QStringLiteral("unshare"),
                    Args({"-rm", "sh", "-c", strScript, RESCUE_SEND_PATH, "--no-reboot", "--port",
                          std::to_string(peer.GetPort()), "--json-file", strRecord, strFile, "127.0.0.1",
                          "127.0.1.1-7"}));
    const int nExit = run.Finish();
    if (nExit == 99)
        GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here: " << run.Err();
    EXPECT_EQ(nExit, 74) << run.Err();
    EXPECT_NE(run.Err().find("(No space left on device); the run goes on"), std::string::npos) << run.Err();
    const std::string strStops = "is incomplete: it stops after line ";
    const std::size_t nStops = run.Err().find(strStops);
    ASSERT_NE(nStops, std::string::npos) << run.Err();
    const std::string strLines = run.Err().substr(nStops + strStops.size());
    // Whole lines only, as many as the totals say.
    EXPECT_NE(run.Out().find("lines " + strLines.substr(0, strLines.find(' ')) + " last  0a"),
              std::string::npos)
        << run.Out() << run.Err();
    // The address was rescued all the same, and says so.
    EXPECT_NE(run.Out().find("127.0.0.1: rescued"), std::string::npos) << run.Out();
}

// A signal while the image's digest is taken: the record is there, with no
// image, and every address not started.
TEST(RescueSendRecordFile, ASignalDuringTheDigestLeavesAWholeRecord)
{
    CTempDir dir;
    // Seconds of hashing, however fast the machine.
    const std::string strFile = dir.MakeSparseFile("large.hvp", std::uint64_t(16) << 30);
    const std::string strRecord = dir.File("run.jsonl");
    QProcess run;
    run.start(QStringLiteral(RESCUE_SEND_PATH),
              Args({"--port", "7", "--json-file", strRecord, strFile, "127.0.0.1"}));
    // The record exists, locked and empty, before the digest begins.
    ASSERT_TRUE(ServeUntil([&] { return std::filesystem::exists(strRecord); }));
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 143) << run.readAllStandardError().toStdString();
    const auto events = Events(ReadText(strRecord));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().value("event").toString(), "start");
    EXPECT_TRUE(events.front().value("sha256").isNull());
    const auto ends = OfEvent(events, "end");
    ASSERT_EQ(ends.size(), 1u) << ReadText(strRecord);
    EXPECT_EQ(ends[0].value("reason").toString(), "not-started");
    EXPECT_EQ(events.back().value("event").toString(), "summary");
    EXPECT_EQ(events.back().value("exit").toInt(), 143);

    // A later run reads it as one that rescued nothing.
    const std::string strSmall = dir.MakeFile("system.hvp", SMALL);
    CProgramRun dry(QStringLiteral(RESCUE_SEND_PATH),
                    Args({"--dry-run", "--json", "--resume-from", strRecord, strSmall, "127.0.0.1"}));
    EXPECT_EQ(dry.Finish(), 0) << dry.Err();
    EXPECT_EQ(OfEvent(Events(dry.Out()), "planned").size(), 1u);
}
#endif
} // namespace

namespace {
#ifdef __linux__
// Where the kernel holds the process's main thread ("pipe_write", or
// "anon_pipe_write": in a write to a pipe that is full); "" where it does
// not say.
std::string KernelWait(qint64 nPid)
{
    return ReadText("/proc/" + std::to_string(nPid) + "/wchan");
}

// A reader that opened the record's FIFO and takes nothing: the write that
// finds the pipe full waits, and a signal ends the writing instead of the
// wait going on for ever.
TEST(RescueSendRecordFile, ASignalEndsAWriteToAFifoThatIsNotRead)
{
    CTempDir dir;
    const std::string strFile = dir.MakeSparseFile("system.hvp", 16 << 20);
    const std::string strFifo = dir.File("record.fifo");
    ASSERT_EQ(QProcess::execute("mkfifo", {QString::fromStdString(strFifo)}), 0);
    QProcess reader;
    reader.start("sh", {"-c", QString::fromStdString("exec sleep 600 < '" + strFifo + "'")});
    ASSERT_TRUE(reader.waitForStarted());
    // Counted as a reader once it waits in open() for a writer.
    if (!ServeUntil(
            [&] {
                return KernelWait(reader.processId()).find("fifo") != std::string::npos ||
                       KernelWait(reader.processId()).find("partner") != std::string::npos;
            },
            std::chrono::seconds(10)))
        GTEST_SKIP() << "the kernel does not say where the reader waits (" << KernelWait(reader.processId())
                     << ")";
    // Eight MCUs that read slowly, so that what they take moves in small
    // steps for seconds and the progress events fill the pipe.
    QStringList peerArgs{"--read-rate", "4000000"};
    for (int n = 1; n <= 7; ++n)
        peerArgs << "--listen" << QString("127.0.1.%1:0").arg(n);
    CPeerProcess peer(peerArgs);
    ASSERT_TRUE(peer.IsRunning());
    QProcess run;
    run.start(QStringLiteral(RESCUE_SEND_PATH),
              Args({"--no-reboot", "--port", std::to_string(peer.GetPort()), "--json-file", strFifo, strFile,
                    "127.0.0.1", "127.0.1.1-7"}));
    ASSERT_TRUE(run.waitForStarted());
    ASSERT_TRUE(ServeUntil([&] {
        return KernelWait(run.processId()).find("pipe_write") != std::string::npos;
    })) << "never blocked writing to the FIFO: "
        << KernelWait(run.processId());
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(60000)) << "a signal did not end the write";
    EXPECT_EQ(run.exitCode(), 143);
    const std::string strErr = run.readAllStandardError().toStdString();
    EXPECT_NE(strErr.find("cannot write the JSON record to '" + strFifo + "' (Interrupted system call)"),
              std::string::npos)
        << strErr;
    reader.kill();
    reader.waitForFinished();
}
#endif
} // namespace
