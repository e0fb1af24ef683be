#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and only
# those that are missing, so `make run` and `make test` work on a fresh machine.
set -euo pipefail

pkgs=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libssl-dev
      libgtest-dev googletest xvfb xauth clang-14 clang-format-14 libclang-rt-14-dev llvm-14
      dpkg-dev file lintian appstream tshark python3 time iproute2 util-linux libssl-dev strace
      qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
pkgs+=("$@")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether ordinary users may capture; answer no so installs never stop.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
