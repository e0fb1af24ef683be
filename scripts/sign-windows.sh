#!/usr/bin/env bash
# Signs one Windows file in place with osslsigncode (Authenticode, SHA-256),
# in the form SIGN_COMMAND asks for: the file comes last, and is replaced by
# its signed form only once signing has succeeded. osslsigncode reads the
# file's kind from its content, so the uninstaller NSIS hands over under a
# temporary name without .exe signs as well (docs/windows.md, "Signing a
# release").
#
# usage: sign-windows.sh [-p PASSWORD_FILE] [-t TIMESTAMP_URL] CERTIFICATE.p12 FILE
set -euo pipefail

password_file="" timestamp=""
while getopts p:t: option; do
  case $option in
    p) password_file=$OPTARG ;;
    t) timestamp=$OPTARG ;;
    *) echo "usage: $0 [-p PASSWORD_FILE] [-t TIMESTAMP_URL] CERTIFICATE.p12 FILE" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
  echo "usage: $0 [-p PASSWORD_FILE] [-t TIMESTAMP_URL] CERTIFICATE.p12 FILE" >&2
  exit 2
fi
certificate=$1 file=$2
command -v osslsigncode >/dev/null || { echo "$0: osslsigncode is not installed (Debian: apt-get install osslsigncode)" >&2; exit 1; }
[ -f "$certificate" ] || { echo "$0: no certificate $certificate" >&2; exit 1; }
[ -f "$file" ] || { echo "$0: no file $file" >&2; exit 1; }

args=(sign -pkcs12 "$certificate" -h sha256 -n "Rescue Client for ZentroMax")
[ -n "$password_file" ] && args+=(-readpass "$password_file")
[ -n "$timestamp" ] && args+=(-ts "$timestamp")
signed=$(mktemp "$file.signing.XXXXXX")
trap 'rm -f "$signed"' EXIT
# -out must not exist yet.
rm -f "$signed"
osslsigncode "${args[@]}" -in "$file" -out "$signed" >/dev/null
# In place: the same file, so a name another step holds stays valid.
cat "$signed" >"$file"
