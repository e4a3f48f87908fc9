#!/usr/bin/env bash
# Builds the Windows setup from a built launcher:
#   build-setup.sh <launcher.exe> <icon.ico> <version> <version-numbers> <out-dir>
# Writes <out-dir>/qav-web-launcher.exe (the launcher as shipped, signed when a certificate is
# given) and <out-dir>/qav-web-launcher-<version>-setup.exe, which installs that copy with the
# project's licence as LICENSE.txt. The setup's pictures are drawn here from the icon's artwork
# (packaging/icon/make_setup_art.py) into <out-dir>/art.
# <version-numbers> is the same version as four numbers (1.2 is 1.2.0.0), as the build makes
# them, for the setup's own version resource.
#
# Signing: with QAV_SIGN_PKCS12 (a PKCS#12 file) and QAV_SIGN_PASSWORD in the environment,
# sign.sh signs the launcher, the uninstaller and the setup; without, all three stay unsigned.
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 <launcher.exe> <icon.ico> <version> <version-numbers> <out-dir>" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
launcher="$1" icon="$2" version="$3" numbers="$4" out="$5"

if ! [[ "$numbers" =~ ^[0-9]+(\.[0-9]+){3}$ ]]; then
  echo "build-setup: version numbers '$numbers' are not four numbers separated by dots" >&2
  exit 2
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
setup="$out/qav-web-launcher-$version-setup.exe"
staged="$out/qav-web-launcher.exe"

# The copy that ships is the one signed; the build's own executable stays as the linker wrote it.
cp -f "$launcher" "$staged.tmp"
mv -f "$staged.tmp" "$staged"
"$here/sign.sh" "$staged"

# The licence is the project's LICENSE, the same text as the Debian package's copyright file,
# with Windows line ends so that every editor shows it in lines.
sed 's/\r*$/\r/' "$here/../../LICENSE" >"$out/LICENSE.txt"
python3 "$here/../icon/make_setup_art.py" "$out/art"

sign_args=()
if [ -n "${QAV_SIGN_PKCS12:-}" ]; then
  sign_args=("-DSIGN_SCRIPT=$here/sign.sh")
fi

rm -f "$setup"
makensis -V2 -NOCD -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DVERSION_NUMBERS=$numbers" \
  "-DLAUNCHER_EXE=$staged" "-DLICENSE_FILE=$out/LICENSE.txt" "-DICON=$icon" \
  "-DWIZARD_BITMAP=$out/art/wizard.bmp" "-DHEADER_BITMAP=$out/art/header.bmp" "-DOUTFILE=$setup" \
  "${sign_args[@]}" \
  "$here/installer.nsi"
echo "build-setup: wrote $setup"
