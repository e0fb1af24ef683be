// The client's receive path: whatever an MCU, or anything else answering on the
// rescue port, sends after the start request. The bytes go through the same
// reassembly and handlers as a real read, split into reads of varying size.
//
// Beyond "no crash, no hang, no sanitizer report", what must hold for any input:
// one outcome per transfer (at most one message box), a closed client socket
// stays closed and idle (no grant is taken after it), no end message goes out
// for a file that was never read, and every action is the one the reference
// model of the receive rules (ClientModel.cpp) takes for the same bytes.

#include <algorithm>
#include <cstdio>

#include "ClientRecord.h"
#include "FuzzInput.h"

namespace {
bool StartsWith(const std::string& s, const char* pszPrefix)
{
    return s.rfind(pszPrefix, 0) == 0;
}

void CheckPromises(const SClientRecord& record)
{
    const auto count = [&](const char* pszPrefix) {
        return std::count_if(record.actions.begin(), record.actions.end(),
                             [&](const std::string& s) { return StartsWith(s, pszPrefix); });
    };
    FUZZ_CHECK(count("box ") <= 1);
    // One outcome, told once, and only for a transfer that ended.
    FUZZ_CHECK(count("ended ") == (record.strOutcome == "none" ? 0 : 1));
    if (record.bClosed)
        FUZZ_CHECK(record.strOutcome != "none");
    FUZZ_CHECK(count("progress ") == 0);
    FUZZ_CHECK(!record.bEndSent);
    if (record.bClosed) {
        FUZZ_CHECK(!record.bTransferring);
        FUZZ_CHECK(record.nChannel == 255);
    }
    if (record.nResultStatus >= 0)
        FUZZ_CHECK(record.bClosed);
    // A grant makes the transfer run and a close ends it, each once.
    std::vector<bool> states;
    for (const auto& action : record.actions)
        if (StartsWith(action, "state "))
            states.push_back(action == "state transferring");
    FUZZ_CHECK(states.size() <= 2);
    if (!states.empty())
        FUZZ_CHECK(states.back() == record.bTransferring);
    if (states.size() == 2)
        FUZZ_CHECK(states[0] && !states[1]);
}
} // namespace

bool ClientAgreesWithModel(std::span<const std::uint8_t> input, std::string* pstrWhy)
{
    const SClientRecord real = RunClientSocket(input);
    const SClientRecord model = RunClientModel(input);
    if (real == model)
        return true;
    if (pstrWhy)
        *pstrWhy = "the client socket did:\n" + DescribeClientRecord(real) +
                   "the model of its rules says:\n" + DescribeClientRecord(model);
    return false;
}

int FuzzClientReceive(std::span<const std::uint8_t> input)
{
    const SClientRecord real = RunClientSocket(input);
    CheckPromises(real);
    const SClientRecord model = RunClientModel(input);
    if (!(real == model)) {
        std::fprintf(stderr, "the client socket did:\n%sthe model of its rules says:\n%s",
                     DescribeClientRecord(real).c_str(), DescribeClientRecord(model).c_str());
        FuzzFail("real == model");
    }
    return 0;
}
