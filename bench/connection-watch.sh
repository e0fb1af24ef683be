#!/usr/bin/env bash
# How long rescue-send takes to give up an MCU that vanishes (every packet
# dropped silently) in a given phase, and what it does with an MCU that only
# stops reading. Runs in a network namespace of its own, whose loopback gets an
# MTU of 1500 and, at the moment the MCU is to vanish, a token bucket whose
# burst is smaller than any packet (tc tbf): a link that drops everything. No
# privileges needed where user namespaces are allowed.
#
#   bench/connection-watch.sh [BUILD_DIR] CASE [rescue-send options...]
#
# CASE: vanish-connect, vanish-grant, vanish-sending (its window shut first),
# vanish-verdict, stop-reading (nothing dropped). Prints one line: the case,
# the exit status, the seconds from the drop (or, for stop-reading, from the
# start) to the exit, and rescue-send's summary. docs/connection-watch.md has
# the figures.
set -euo pipefail

if [ -z "${RESCUE_WATCH_NETNS:-}" ]; then
  for tool in unshare ip tc; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (iproute2, util-linux)" >&2; exit 77; }
  done
  RESCUE_WATCH_NETNS=1 exec unshare -rn "$0" "$@"
fi

build=build/default
if [ $# -gt 0 ] && [ -d "$1" ]; then build=$1; shift; fi
case_name=${1:?a case}; shift
send=$build/tools/rescue-send/rescue-send
# A shortened bound is read by the tests' hooked copy only.
[ -n "${RESCUE_TEST_WATCH_BOUND_MS:-}" ] && send=$build/tests/hooks/rescue-send-hooked
peer=$build/tools/rescue-peer/rescue-peer

ip link set lo up
ip link set lo mtu 1500
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
truncate -s 64M "$work/system.hvp"

peer_args=()
send_args=(--connect-timeout 0 --grant-timeout 0 --verdict-timeout 0)
wait_for=""
case $case_name in
  vanish-connect) ;;
  vanish-grant) peer_args=(--no-grant); wait_for='"connected"' ;;
  vanish-sending) peer_args=(--stop-reading-after 100000); send_args+=(--idle-timeout 0); wait_for='"granted"' ;;
  vanish-verdict) peer_args=(--verdict-delay 3600000); wait_for='"sent"' ;;
  stop-reading) peer_args=(--stop-reading-after 100000) ;;
  *) echo "unknown case $case_name" >&2; exit 64 ;;
esac

drop() { tc qdisc add dev lo root tbf rate 8bit burst 10 latency 1ms; }

"$peer" --listen 127.0.0.1:7777 "${peer_args[@]}" >/dev/null 2>&1 &
until (exec 3<>/dev/tcp/127.0.0.1/7777) 2>/dev/null; do sleep 0.05; done
[ "$case_name" = vanish-connect ] && drop
start=$(date +%s.%N)
"$send" --json --no-reboot "${send_args[@]}" "$@" "$work/system.hvp" 127.0.0.1 >"$work/out" 2>"$work/err" &
send_pid=$!
if [ -n "$wait_for" ]; then
  until grep -q "$wait_for" "$work/out"; do sleep 0.05; done
  # The sender has filled the MCU's window by now, or is about to.
  [ "$case_name" = vanish-sending ] && sleep 1
  drop
  start=$(date +%s.%N)
fi
status=0
wait "$send_pid" || status=$?
end=$(date +%s.%N)
printf '%s: status %d after %.1f s: %s\n' "$case_name" "$status" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
  "$(tail -n 1 "$work/err")"
