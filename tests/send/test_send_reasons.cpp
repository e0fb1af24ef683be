// rescue-send's reasons and the run's exit rule, in-process: how a transfer's
// outcome becomes an address's reason, and how the addresses' reasons and a
// signal become the one status the run ends with.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SendReason.h"
#include "kit/KitTypes.h"
#include "support/PlatformErrors.h"

namespace {
using enum ESendReason;

struct SExitCase
{
    const char* pszName;
    std::vector<ESendReason> reasons; // in argument order
    int nSignal = 0;
    int nExit;
    bool bRecordIncomplete = false;
};

void PrintTo(const SExitCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RunExit : public testing::TestWithParam<SExitCase>
{
};

TEST_P(RunExit, IsTheSignalsOrThatOfTheFirstFailingAddress)
{
    const SExitCase& c = GetParam();
    EXPECT_EQ(SendRunExit(c.reasons, c.nSignal, c.bRecordIncomplete), c.nExit);
}

INSTANTIATE_TEST_SUITE_P(
    EachReasonAlone, RunExit,
    testing::Values(SExitCase{.pszName = "rescued", .reasons = {Rescued}, .nExit = 0},
                    SExitCase{.pszName = "invalid_channel", .reasons = {InvalidChannel}, .nExit = 1},
                    SExitCase{.pszName = "invalid_file", .reasons = {InvalidFile}, .nExit = 2},
                    SExitCase{.pszName = "other_status", .reasons = {OtherStatus}, .nExit = 3},
                    SExitCase{.pszName = "connect_failed", .reasons = {ConnectFailed}, .nExit = 4},
                    SExitCase{.pszName = "connection_lost", .reasons = {ConnectionLost}, .nExit = 4},
                    SExitCase{.pszName = "vanished", .reasons = {Vanished}, .nExit = 4},
                    SExitCase{.pszName = "connect_timeout", .reasons = {ConnectTimeout}, .nExit = 5},
                    SExitCase{.pszName = "grant_timeout", .reasons = {GrantTimeout}, .nExit = 5},
                    SExitCase{.pszName = "idle_timeout", .reasons = {IdleTimeout}, .nExit = 5},
                    SExitCase{.pszName = "verdict_timeout", .reasons = {VerdictTimeout}, .nExit = 5},
                    SExitCase{.pszName = "deadline", .reasons = {Deadline}, .nExit = 5},
                    SExitCase{.pszName = "file_open_failed", .reasons = {FileOpenFailed}, .nExit = 6},
                    SExitCase{.pszName = "file_read_failed", .reasons = {FileReadFailed}, .nExit = 6},
                    SExitCase{.pszName = "image_changed", .reasons = {ImageChanged}, .nExit = 7},
                    SExitCase{.pszName = "checksum_mismatch", .reasons = {ChecksumMismatch}, .nExit = 8},
                    SExitCase{.pszName = "interrupted_by_ctrl_c",
                              .reasons = {Interrupted},
                              .nSignal = KIT_SIGNAL_INTERRUPT,
                              .nExit = 130},
                    SExitCase{.pszName = "not_started_when_terminated",
                              .reasons = {NotStarted},
                              .nSignal = KIT_SIGNAL_TERMINATE,
                              .nExit = 143}),
    [](const auto& info) { return std::string(info.param.pszName); });

INSTANTIATE_TEST_SUITE_P(
    AFleet, RunExit,
    testing::Values(SExitCase{.pszName = "all_rescued", .reasons = {Rescued, Rescued, Rescued}, .nExit = 0},
                    // Argument order, not the order of failing, nor the gravest status.
                    SExitCase{.pszName = "first_failure_after_rescues",
                              .reasons = {Rescued, IdleTimeout, ConnectFailed},
                              .nExit = 5},
                    SExitCase{.pszName = "first_failure_before_a_higher_status",
                              .reasons = {ConnectFailed, ImageChanged},
                              .nExit = 4},
                    SExitCase{.pszName = "image_changed_before_a_verdict",
                              .reasons = {ImageChanged, InvalidChannel},
                              .nExit = 7},
                    SExitCase{.pszName = "deadline_cut_some_and_left_others_unstarted",
                              .reasons = {Rescued, Deadline, Deadline},
                              .nExit = 5},
                    // Every address abandoned while its verdict was being handled: none has
                    // a reason, and none failed.
                    SExitCase{.pszName = "none_with_a_reason", .reasons = {}, .nExit = 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

INSTANTIATE_TEST_SUITE_P(
    ASignal, RunExit,
    testing::Values(SExitCase{.pszName = "hang_up_mid_fleet",
                              .reasons = {Rescued, Interrupted, NotStarted},
                              .nSignal = KIT_SIGNAL_HANGUP,
                              .nExit = 129},
                    // The signal's status, even over an address that failed before it came.
                    SExitCase{.pszName = "ctrl_c_after_a_failure",
                              .reasons = {InvalidFile, Interrupted},
                              .nSignal = KIT_SIGNAL_INTERRUPT,
                              .nExit = 130},
                    // A reader that went away during the summary, after every address was
                    // rescued: the addresses say what happened.
                    SExitCase{.pszName = "output_closed_after_all_rescued",
                              .reasons = {Rescued, Rescued},
                              .nSignal = KIT_SIGNAL_BROKEN_PIPE,
                              .nExit = 0},
                    // Ctrl-C at the reboot question, once the MCU was rescued.
                    SExitCase{.pszName = "ctrl_c_after_the_only_rescue",
                              .reasons = {Rescued},
                              .nSignal = KIT_SIGNAL_INTERRUPT,
                              .nExit = 0},
                    SExitCase{.pszName = "terminated_after_every_address_ended",
                              .reasons = {Rescued, ConnectFailed},
                              .nSignal = KIT_SIGNAL_TERMINATE,
                              .nExit = 4},
                    SExitCase{.pszName = "terminated_before_anything_started",
                              .reasons = {NotStarted, NotStarted},
                              .nSignal = KIT_SIGNAL_TERMINATE,
                              .nExit = 143}),
    [](const auto& info) { return std::string(info.param.pszName); });

INSTANTIATE_TEST_SUITE_P(AnIncompleteRecord, RunExit,
                         testing::Values(SExitCase{.pszName = "over_all_rescued",
                                                   .reasons = {Rescued, Rescued},
                                                   .nExit = 74,
                                                   .bRecordIncomplete = true},
                                         SExitCase{.pszName = "over_the_addresses_failures",
                                                   .reasons = {ConnectFailed, ImageChanged},
                                                   .nExit = 74,
                                                   .bRecordIncomplete = true},
                                         SExitCase{.pszName = "under_a_signal_that_cut_an_address",
                                                   .reasons = {Rescued, Interrupted},
                                                   .nSignal = KIT_SIGNAL_TERMINATE,
                                                   .nExit = 143,
                                                   .bRecordIncomplete = true},
                                         SExitCase{.pszName = "over_a_signal_after_the_end",
                                                   .reasons = {Rescued},
                                                   .nSignal = KIT_SIGNAL_BROKEN_PIPE,
                                                   .nExit = 74,
                                                   .bRecordIncomplete = true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Every pair of reasons and every signal, held to the rule rather than to
// literal statuses (the rows above hold each reason's): a signal's status
// when it cut an address, an incomplete record's over the addresses', the
// first failing address's over any later one, and rescued addresses adding
// nothing.
std::vector<ESendReason> AllReasons()
{
    std::vector<ESendReason> reasons;
    for (const SSendReasonRow& row : SendReasonTable())
        reasons.push_back(row.eReason);
    return reasons;
}

std::string ReasonParamName(ESendReason eReason)
{
    std::string strName = SendReasonName(eReason);
    std::replace(strName.begin(), strName.end(), '-', '_');
    return strName;
}

// One row per first address's reason; each failing pair is reported on its own.
class RunExitOfAPair : public testing::TestWithParam<ESendReason>
{
};

TEST_P(RunExitOfAPair, FollowsTheSignalThenTheFirstFailureAndIgnoresRescues)
{
    const ESendReason eFirst = GetParam();
    // Interrupted and not-started come only with a signal: alone, they say 128.
    const int nFirst = SendRunExit(std::vector{eFirst}, 0);
    EXPECT_EQ(SendRunExit(std::vector{Rescued, eFirst, Rescued}, 0), nFirst);
    for (const ESendReason eSecond : AllReasons()) {
        SCOPED_TRACE(std::string("then ") + SendReasonName(eSecond));
        const int nSecond = SendRunExit(std::vector{eSecond}, 0);
        EXPECT_EQ(SendRunExit(std::vector{eFirst, eSecond}, 0), nFirst != EXIT_RESCUED ? nFirst : nSecond);
        const bool bCut = IsCutBySignal(eFirst) || IsCutBySignal(eSecond);
        for (const int nSignal : RUN_SIGNALS) {
            EXPECT_EQ(SendRunExit(std::vector{eFirst, eSecond}, nSignal),
                      bCut ? EXIT_INTERRUPTED + nSignal : SendRunExit(std::vector{eFirst, eSecond}, 0))
                << "signal " << nSignal;
            EXPECT_EQ(SendRunExit(std::vector{eFirst, eSecond}, nSignal, true),
                      bCut ? EXIT_INTERRUPTED + nSignal : EXIT_RECORD)
                << "signal " << nSignal << ", record incomplete";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, RunExitOfAPair, testing::ValuesIn(AllReasons()),
                         [](const auto& info) { return ReasonParamName(info.param); });

struct SOutcomeCase
{
    const char* pszName;
    ETransferOutcome eKind;
    int nCode = 0;
    ESendReason eOwners = Interrupted; // the owner's reason, had it stopped the transfer
    ESendReason eReason;
};

void PrintTo(const SOutcomeCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class ReasonOfOutcome : public testing::TestWithParam<SOutcomeCase>
{
};

TEST_P(ReasonOfOutcome, IsTheOutcomesOwnUnlessItsCodeOrItsOwnerSaysMore)
{
    const SOutcomeCase& c = GetParam();
    STransferOutcome outcome;
    outcome.eKind = c.eKind;
    outcome.nCode = c.nCode;
    const ESendReason eReason = SendReasonOf(outcome, c.eOwners);
    EXPECT_EQ(eReason, c.eReason) << SendReasonName(eReason);
}

INSTANTIATE_TEST_SUITE_P(EachOutcome, ReasonOfOutcome,
                         testing::Values(SOutcomeCase{.pszName = "rescued",
                                                      .eKind = ETransferOutcome::Rescued,
                                                      .eReason = Rescued},
                                         SOutcomeCase{.pszName = "invalid_channel",
                                                      .eKind = ETransferOutcome::InvalidChannel,
                                                      .eReason = InvalidChannel},
                                         SOutcomeCase{.pszName = "invalid_file",
                                                      .eKind = ETransferOutcome::InvalidFile,
                                                      .eReason = InvalidFile},
                                         SOutcomeCase{.pszName = "other_status",
                                                      .eKind = ETransferOutcome::OtherStatus,
                                                      .nCode = 7,
                                                      .eReason = OtherStatus},
                                         SOutcomeCase{.pszName = "refused",
                                                      .eKind = ETransferOutcome::ConnectFailed,
                                                      .nCode = ERR_CONNECTION_REFUSED,
                                                      .eReason = ConnectFailed},
                                         SOutcomeCase{.pszName = "connect_timed_out_by_the_system",
                                                      .eKind = ETransferOutcome::ConnectFailed,
                                                      .nCode = ERR_TIMED_OUT,
                                                      .eReason = Vanished},
                                         SOutcomeCase{.pszName = "closed_in_order",
                                                      .eKind = ETransferOutcome::ConnectionLost,
                                                      .nCode = 0,
                                                      .eReason = ConnectionLost},
                                         SOutcomeCase{.pszName = "reset",
                                                      .eKind = ETransferOutcome::ConnectionLost,
                                                      .nCode = ERR_CONNECTION_RESET,
                                                      .eReason = ConnectionLost},
                                         SOutcomeCase{.pszName = "given_up_by_the_watch",
                                                      .eKind = ETransferOutcome::ConnectionLost,
                                                      .nCode = ERR_TIMED_OUT,
                                                      .eReason = Vanished},
                                         SOutcomeCase{.pszName = "file_open_failed",
                                                      .eKind = ETransferOutcome::FileOpenFailed,
                                                      .nCode = ERR_NO_SUCH_FILE,
                                                      .eReason = FileOpenFailed},
                                         SOutcomeCase{.pszName = "read_failed",
                                                      .eKind = ETransferOutcome::FileReadFailed,
                                                      .nCode = ERR_IO,
                                                      .eReason = FileReadFailed},
                                         SOutcomeCase{.pszName = "came_up_short",
                                                      .eKind = ETransferOutcome::FileReadFailed,
                                                      .nCode = 0,
                                                      .eReason = FileReadFailed},
                                         SOutcomeCase{.pszName = "image_changed",
                                                      .eKind = ETransferOutcome::ImageChanged,
                                                      .nCode = ERROR_FILE_CHANGED,
                                                      .eReason = ImageChanged},
                                         // The owner's reason to end it, with nothing the transfer could add.
                                         SOutcomeCase{.pszName = "ended_by_a_timeout",
                                                      .eKind = ETransferOutcome::EndedByOwner,
                                                      .eOwners = GrantTimeout,
                                                      .eReason = GrantTimeout},
                                         SOutcomeCase{.pszName = "ended_by_the_deadline",
                                                      .eKind = ETransferOutcome::EndedByOwner,
                                                      .eOwners = Deadline,
                                                      .eReason = Deadline},
                                         SOutcomeCase{.pszName = "ended_by_an_interrupt",
                                                      .eKind = ETransferOutcome::EndedByOwner,
                                                      .eReason = Interrupted}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// What a record names and a script matches on: one stable name per reason,
// the outcome's own where the reason stands for an outcome.
TEST(SendReasonTable, EveryReasonHasOneNameAndAnOutcomesReasonKeepsTheOutcomesName)
{
    std::set<std::string> names;
    for (const SSendReasonRow& row : SendReasonTable()) {
        SCOPED_TRACE(row.pszName);
        EXPECT_TRUE(names.insert(row.pszName).second) << "named twice";
        EXPECT_EQ(FindSendReason(row.pszName), &row);
        EXPECT_EQ(SendReasonName(row.eReason), std::string(row.pszName));
        if (row.eOutcome != ETransferOutcome::None) {
            EXPECT_STREQ(row.pszName, TransferOutcomeName(row.eOutcome));
        }
    }
    EXPECT_EQ(FindSendReason("ended-by-owner"), nullptr);
    EXPECT_EQ(FindSendReason("Rescued"), nullptr);
    EXPECT_EQ(FindSendReason(""), nullptr);
}

// A resume that left out an MCU it should not have would leave it unrescued
// with nobody told: only the MCU's own word of success counts.
TEST(SendReasonTable, OnlyARescueCountsAsRescuedForAResume)
{
    for (const SSendReasonRow& row : SendReasonTable()) {
        SCOPED_TRACE(row.pszName);
        EXPECT_EQ(row.bResumeRescued, row.eReason == Rescued);
    }
}

// A second image would start over an MCU that may be at work on the first.
TEST(SendReasonTable, NoRetryAfterAVerdictOrAStallAndOnlyBeforeTheEndAfterALostConnection)
{
    for (const SSendReasonRow& row : SendReasonTable()) {
        SCOPED_TRACE(row.pszName);
        switch (row.eReason) {
        case ConnectFailed:
        case ConnectTimeout:
        case GrantTimeout:
            EXPECT_EQ(row.eRetry, ESendRetry::Yes);
            break;
        case ConnectionLost:
        case Vanished:
            EXPECT_EQ(row.eRetry, ESendRetry::BeforeTheEnd);
            break;
        default:
            EXPECT_EQ(row.eRetry, ESendRetry::No);
        }
    }
}
} // namespace
