#!/usr/bin/env bash
# Builds the Windows release files into a folder: release.sh <dist-dir>
#   qav-web-launcher-<version>-setup.exe  the per-user setup
#   qav-web-launcher.exe                  the bare launcher, which runs from wherever it is kept
# Both are signed when QAV_SIGN_PKCS12 and QAV_SIGN_PASSWORD are set (see sign.sh), unsigned
# otherwise. The version is the project's, as CMake has it.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <dist-dir>" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$1"
dist="$(cd "$1" && pwd)"

cd "$root"
cmake --preset windows >/dev/null
# Signing happens while the setup is built: build it afresh so that the certificate given now
# (or its absence) decides, never a setup left from an earlier build.
rm -f build/windows/setup/qav-web-launcher-*-setup.exe
cmake --build --preset windows --target windows_setup

version="$(cat build/windows/setup/version.txt)"
setup="build/windows/setup/qav-web-launcher-$version-setup.exe"
for file in "$setup" build/windows/setup/qav-web-launcher.exe; do
  if [ ! -s "$file" ]; then
    echo "release: $file was not built" >&2
    exit 1
  fi
  cp -f "$file" "$dist/"
  echo "release: $dist/$(basename "$file")"
done
