#!/usr/bin/env bash
# A whole rescue without hardware: the simulated MCU in the background, the
# dialog in front, with settings and a rescue history of the demo's own.
#
#   scripts/demo.sh [--client PROGRAM] [--demo-dir DIR] BUILD_DIR
#
# The dialog's port is fixed at 7777, so when another program already holds
# 127.0.0.1:7777 the simulated MCU takes the first free address of
# 127.0.0.2-127.0.0.9 instead, and the demo's settings point the dialog there.
# Where none is free the demo stops before the dialog opens: it must never
# point the dialog at a service it did not start. The demo's files live in
# BUILD_DIR/demo unless --demo-dir names another folder; --client runs PROGRAM
# in the dialog's place. Both are for the demo's own test.
set -euo pipefail

client=""
demo_dir=""
while [ $# -gt 1 ]; do
  case $1 in
    --client) client=$2; shift 2 ;;
    --demo-dir) demo_dir=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  echo "usage: scripts/demo.sh [--client PROGRAM] [--demo-dir DIR] BUILD_DIR" >&2
  exit 64
fi
build_dir=$(cd "$1" && pwd)
peer_program="$build_dir/tools/rescue-peer/rescue-peer"
[ -n "$client" ] || client="$build_dir/app/rescue-client"
[ -n "$demo_dir" ] || demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"
demo_dir=$(cd "$demo_dir" && pwd)
conf_dir="$demo_dir/config/Local AppWizard-Generated Applications"
conf="$conf_dir/Rescue Client for ZentroMax.conf"
mkdir -p "$conf_dir" "$demo_dir/data"
[ -f "$demo_dir/sample.hvp" ] || head -c 33554432 /dev/urandom > "$demo_dir/sample.hvp"

peer=""
tail_pid=""
log="$demo_dir/rescue-peer.log"
err="$demo_dir/rescue-peer.err"
stop_peer() {
  [ -z "$tail_pid" ] || kill "$tail_pid" 2>/dev/null || true
  if [ -n "$peer" ]; then
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
  fi
}
trap stop_peer EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the simulated MCU on $1:7777. Returns 0 once it listens, 1 when the
# address is taken, 2 for any other failure (its line is in $err).
start_peer() {
  : > "$log"
  : > "$err"
  # English, whatever the operator's language: the reason is matched below.
  LC_ALL=C.UTF-8 LANGUAGE= "$peer_program" --listen "$1:7777" > "$log" 2> "$err" &
  peer=$!
  for _ in $(seq 200); do
    if grep -q '^listening on' "$log"; then
      return 0
    fi
    if ! kill -0 "$peer" 2>/dev/null; then
      wait "$peer" 2>/dev/null || true
      peer=""
      grep -q 'Address already in use' "$err" && return 1
      return 2
    fi
    sleep 0.05
  done
  echo "make demo: the simulated MCU did not start listening on $1:7777 within 10 s" >&2
  exit 1
}

address=""
for candidate in 127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6 127.0.0.7 127.0.0.8 127.0.0.9; do
  rc=0
  start_peer "$candidate" || rc=$?
  if [ $rc -eq 0 ]; then
    address=$candidate
    break
  fi
  if [ $rc -eq 2 ]; then
    echo "make demo: $(head -n 1 "$err")" >&2
    exit 1
  fi
done
if [ -z "$address" ]; then
  echo "make demo: port 7777 is taken on 127.0.0.1 to 127.0.0.9 by another program;" \
    "stop it (ss -ltnp 'sport = :7777' names it) and run make demo again" >&2
  exit 1
fi
if [ "$address" != 127.0.0.1 ]; then
  echo "make demo: 127.0.0.1:7777 is taken by another program; the simulated MCU listens on $address:7777 and the dialog points there"
fi

# The address the dialog opens with is always the simulated MCU's: an earlier
# demo may have left another one, and the operator's other settings stay.
IFS=. read -r a b c d <<< "$address"
ip=$(( (a << 24) | (b << 16) | (c << 8) | d ))
if [ -f "$conf" ]; then
  awk -v ip="$ip" '
    /^\[/ { if (inopt && !done) { print "ip=" ip; done = 1 } inopt = ($0 == "[options]") }
    inopt && /^ip=/ { if (!done) print "ip=" ip; done = 1; next }
    { print }
    END {
      if (!done) {
        if (!inopt) print "[options]"
        print "ip=" ip
      }
    }' "$conf" > "$conf.new"
  mv "$conf.new" "$conf"
else
  printf '[options]\nip=%s\nfilename=%s\n' "$ip" "$demo_dir/sample.hvp" > "$conf"
fi

# The simulated MCU's line per transfer, on the terminal while the dialog runs.
tail -n +1 -f --pid="$peer" "$log" &
tail_pid=$!
XDG_CONFIG_HOME="$demo_dir/config" XDG_DATA_HOME="$demo_dir/data" "$client"
