// Runs files through a fuzz target's entry once each, without libFuzzer: for
// the coverage run (scripts/coverage.sh) and for replaying an input in any
// build.
//
//   fuzz_replay TARGET FILE-OR-FOLDER...     TARGET: client_receive, peer_session, framing
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzInput.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    struct STarget
    {
        const char* pszName;
        int (*entry)(std::span<const std::uint8_t>);
    };
    static const STarget targets[] = {
        {"client_receive", FuzzClientReceive},
        {"peer_session", FuzzPeerSession},
        {"framing", FuzzFraming},
    };
    const STarget* pTarget = nullptr;
    for (const auto& t : targets)
        if (argc > 1 && std::strcmp(argv[1], t.pszName) == 0)
            pTarget = &t;
    if (!pTarget || argc < 3) {
        std::fprintf(stderr, "usage: %s client_receive|peer_session|framing FILE-OR-FOLDER...\n", argv[0]);
        return 64;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        pTarget->entry(bytes);
    }
    std::printf("%s: %zu inputs replayed\n", pTarget->pszName, files.size());
    return 0;
}
