// The committed fuzz corpus, replayed through the fuzzers' own entries in every
// ordinary test run: each file once covered a path that the fuzzer found new,
// so together they exercise splits, joins and malformed packets of every kind.
// An entry that finds a broken promise aborts with the check that failed; the
// line before it names the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "FuzzInput.h"

TEST(FuzzCorpus, EveryFileRunsCleanThroughItsTarget)
{
    struct STarget
    {
        const char* pszName;
        int (*entry)(std::span<const std::uint8_t>);
    };
    const STarget targets[] = {
        {"client_receive", FuzzClientReceive},
        {"peer_session", FuzzPeerSession},
        {"framing", FuzzFraming},
    };
    for (const auto& target : targets) {
        const std::filesystem::path dir = std::filesystem::path(RESCUE_FUZZ_CORPUS) / target.pszName;
        SCOPED_TRACE(dir.string());
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        EXPECT_FALSE(files.empty()) << "the corpus of " << target.pszName << " is missing";
        for (const auto& file : files) {
            std::cerr << "replaying " << file.string() << std::endl;
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>()};
            EXPECT_EQ(target.entry(bytes), 0);
        }
    }
}
