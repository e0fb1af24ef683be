#!/usr/bin/env bash
# Line and branch coverage of the wire format (protocol/) and of the client
# socket's receive path, from replaying the committed fuzz corpora with clang's
# source-based coverage (docs/robustness.md). Not part of CI.
#
#   scripts/coverage.sh            build/coverage, then the figures and every
#                                  line of protocol/ the corpora never reach
#   make coverage                  the same
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/coverage
JOBS=${JOBS:-$(nproc)}
TARGETS=(client_receive peer_session framing)
# The client socket's receive path: from the bytes read to the closing result.
RECEIVE='(OnReceive|ParseReceived|FeedReceived|HandleMessage|OnChannelGrant|OnResult|ConfirmReboot|Close)'

for tool in clang++-14 llvm-profdata-14 llvm-cov-14; do
    command -v $tool > /dev/null || { echo "coverage: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
# No compiler launcher: a compiler cache may record relative source paths,
# which llvm-cov's file filters below would then not match.
[ -f $BUILD/build.ninja ] || cmake -S . -B $BUILD -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER= \
    -DRESCUE_COVERAGE=ON -DRESCUE_BUILD_GUI=OFF -DRESCUE_BUILD_TESTS=OFF
cmake --build $BUILD -j "$JOBS" --target fuzz_replay

replay=$BUILD/tests/fuzz/fuzz_replay
rm -rf $BUILD/profiles && mkdir -p $BUILD/profiles
for t in "${TARGETS[@]}"; do
    LLVM_PROFILE_FILE="$PWD/$BUILD/profiles/$t.profraw" QT_QPA_PLATFORM=offscreen \
        "$replay" "$t" "tests/fuzz/corpus/$t" 2> /dev/null
done
llvm-profdata-14 merge -sparse $BUILD/profiles/*.profraw -o $BUILD/corpus.profdata
cov=(-instr-profile=$BUILD/corpus.profdata "$replay")

echo
echo "== protocol/: line and branch coverage"
llvm-cov-14 report "${cov[@]}" -show-region-summary=false -show-instantiation-summary=false \
    protocol/*.h protocol/*.cpp

echo
echo "== the client socket's receive path (transfer/RescueClientSocket.cpp)"
llvm-cov-14 report "${cov[@]}" -show-functions -show-region-summary=false -Xdemangler=c++filt \
    transfer/RescueClientSocket.cpp | awk -v re="CRescueClientSocket::$RECEIVE\\(" 'NR <= 2 || $0 ~ re'

echo
echo "== lines of protocol/ and of the receive path the corpora never reach"
# llvm-cov show prints "LINE|COUNT|SOURCE"; a count of 0 is a line never run.
never_run() { # file [llvm-cov options]
    local f=$1
    shift
    llvm-cov-14 show "${cov[@]}" -show-instantiations=false "$@" "$f" |
        awk -F'|' -v f="$f" '$2 ~ /^ *0$/ { sub(/^ +/, "", $1); print f ":" $1 ":" $3 }'
}
for f in protocol/*.h protocol/*.cpp; do
    never_run "$f"
done
never_run transfer/RescueClientSocket.cpp -name-regex="CRescueClientSocket([0-9]+|::)$RECEIVE(E|\\()"
