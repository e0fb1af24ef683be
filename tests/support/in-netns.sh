#!/bin/sh
# Runs a test program in a network namespace of its own, as the tests of a
# vanished MCU need (tests/support/DroppingLink.h): a user namespace too, so no
# privileges are needed where the system allows unprivileged user namespaces.
# Exits 77, which ctest counts as skipped, with the reason, where it cannot.
#
#   tests/support/in-netns.sh PROGRAM [ARGS...]
PATH=$PATH:/usr/sbin:/sbin
export PATH
for tool in unshare ip tc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is missing (make deps installs iproute2)"
    exit 77
  fi
done
if ! unshare -rn true 2>/dev/null; then
  echo "skipped: this system gives this user no network namespace (unshare -rn fails)"
  exit 77
fi
exec unshare -rn sh -c 'ip link set lo up && ip link set lo mtu 1500 && RESCUE_TEST_NETNS=1 exec "$@"' in-netns "$@"
