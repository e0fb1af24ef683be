# Sourced by the packaging checks: the test variables the hooked copies read
# (tests/hooks/TestHooks.cpp), each with values that would change what a hooked
# program does, so that a shipped program can be shown to ignore them.
#
# usage: source test_variables.sh SOURCE_DIR
# Sets hook_names (every name TestHooks.cpp reads) and hook_rows (NAME=VALUE),
# and fails the sourcing script when a name has no row.

hooks_source=$1/tests/hooks/TestHooks.cpp
mapfile -t hook_names < <(grep -o 'getenv("[A-Z0-9_]*")' "$hooks_source" | sed 's/getenv("\(.*\)")/\1/' | sort -u)
hook_rows=(
  "RESCUE_KIT_FAULTS=open:13"                          # the packet file cannot be opened
  "RESCUE_KIT_FAULTS=hang"                             # every read of it hangs
  "RESCUE_KIT_FAULTS=socket:13,connect:111,send:32,receive:104,thread-start:11"
  "RESCUE_TEST_WATCH_BOUND_MS=1"                       # a vanished MCU after 1 ms
  "RESCUE_KIT_CONSOLE_CLOSE=rescue-packaging-close"    # a console 'closed' on that event
)
if [ ${#hook_names[@]} -eq 0 ]; then
  echo "FAIL: no test variables found in $hooks_source"
  exit 1
fi
for name in "${hook_names[@]}"; do
  if ! printf '%s\n' "${hook_rows[@]}" | grep -q "^$name="; then
    echo "FAIL: $name (read in $hooks_source) has no row in ${BASH_SOURCE[0]}"
    exit 1
  fi
done
# Every variable set at once, as a list of NAME=VALUE for env.
hook_all=()
for name in "${hook_names[@]}"; do
  hook_all+=("$(printf "%s\n" "${hook_rows[@]}" | grep -m1 "^$name=")")
done
