#!/usr/bin/env bash
# rescue-send.exe at the end of a Windows session, in a wine prefix of its own
# (wineboot --end-session asks every program of its prefix): a run waiting for
# a grant from a listener that never answers is told of the logoff (or the
# shutdown) through its hidden top-level window, stops its transfer, prints
# its summary, ends its --json-file record with the address's end and the
# run's summary, and exits with 143 as for a closed console window.
#
# usage: check_end_session.sh WINE_RUN SEND_EXE SCRATCH_DIR
set -uo pipefail

wine_run=$1 send=$2 scratch=$3

for tool in wine wineserver python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/test-windows.sh installs it)"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
# Its own prefix: the end of the session reaches only what runs in it.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
listener_pid="" send_pid=""
cleanup() {
  [ -n "$send_pid" ] && kill "$send_pid" 2>/dev/null
  [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

start=$(date +%s)
"$wine_run" wineboot --init >/dev/null 2>&1
# Without a display wine's desktop does not start, and wineboot finds no
# window to ask: its null display driver gives it one.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
echo "a fresh wine prefix took $(($(date +%s) - start)) s"

# A listener that accepts and never answers: the transfer waits for its grant.
python3 -c '
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$scratch/port" &
listener_pid=$!
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
port=$(cat "$scratch/port")
[ -n "$port" ] || { echo "FAIL: the listener did not start"; exit 1; }
head -c 3000 /dev/urandom >"$scratch/image.hvp"

# rows: what wineboot is asked for, and its word for it
run_row() {
  local what=$1
  shift
  local json=$scratch/run-$what.jsonl
  rm -f "$json"
  "$wine_run" "$send" --port "$port" --grant-timeout 120 --no-reboot --json-file "Z:$json" \
    "Z:$scratch/image.hvp" 127.0.0.1 >"$scratch/out-$what" 2>"$scratch/err-$what" &
  send_pid=$!
  local waited=0
  until grep -q '"event":"connected"' "$json" 2>/dev/null; do
    if [ $waited -ge 300 ] || ! kill -0 "$send_pid" 2>/dev/null; then
      fail "$what: rescue-send never connected: $(cat "$scratch/err-$what")"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wine wineboot "$@" >/dev/null 2>&1
  # The session's end is taken within Windows' few seconds, not at the grant
  # timeout two minutes on.
  local status=""
  for _ in $(seq 200); do
    if ! kill -0 "$send_pid" 2>/dev/null; then
      wait "$send_pid"
      status=$?
      break
    fi
    sleep 0.1
  done
  if [ -z "$status" ]; then
    fail "$what: rescue-send still runs 20 s after wineboot $*"
    kill "$send_pid" 2>/dev/null
    wait "$send_pid" 2>/dev/null
    send_pid=""
    return
  fi
  send_pid=""
  [ "$status" = 143 ] || fail "$what: exit status $status, expected 143"
  grep -q '"event":"end".*"exit":143' "$json" || fail "$what: no end event with exit 143 in $json: $(cat "$json")"
  grep -q '"event":"summary".*"exit":143' "$json" || fail "$what: no summary with exit 143 in $json: $(cat "$json")"
  grep -q '^rescue-send: 1 address in ' "$scratch/err-$what" ||
    fail "$what: no summary on standard error: $(cat "$scratch/err-$what")"
  echo "$what: exit $status; $(tail -n 1 "$json" | cut -c1-120)"
}
run_row logoff --end-session
run_row shutdown --end-session --shutdown

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "rescue-send ends its record and exits 143 at a logoff and at a shutdown"
