#!/usr/bin/env bash
# Signs Windows executables in place with osslsigncode: sign.sh <file>...
#
# The certificate comes from the environment, never from the repository:
#   QAV_SIGN_PKCS12        the PKCS#12 file holding the key and its certificate chain
#   QAV_SIGN_PASSWORD      its password (may be empty, must be set)
#   QAV_SIGN_TIMESTAMP_URL optional RFC 3161 time-stamping server
# The password never appears on a command line or in a log: it goes to osslsigncode through a
# file of mode 0600 (-readpass), deleted as soon as the script ends.
#
# Without QAV_SIGN_PKCS12 it signs nothing and says so in one line.
set -euo pipefail

if [ -z "${QAV_SIGN_PKCS12:-}" ]; then
  echo "sign: no code-signing certificate given (QAV_SIGN_PKCS12): building unsigned" >&2
  exit 0
fi
if [ ! -f "$QAV_SIGN_PKCS12" ]; then
  echo "sign: QAV_SIGN_PKCS12 names no file: $QAV_SIGN_PKCS12" >&2
  exit 1
fi
if [ -z "${QAV_SIGN_PASSWORD+set}" ]; then
  echo "sign: QAV_SIGN_PASSWORD is not set" >&2
  exit 1
fi

umask 077
passfile="$(mktemp "${TMPDIR:-/tmp}/qav-sign.XXXXXX")"
signed=""
trap 'rm -f "$passfile" ${signed:+"$signed"}' EXIT
chmod 600 "$passfile"
# printf is a shell builtin: the password is on no process's command line.
printf '%s' "$QAV_SIGN_PASSWORD" >"$passfile"

timestamp=()
if [ -n "${QAV_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$QAV_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign -pkcs12 "$QAV_SIGN_PKCS12" -readpass "$passfile" -h sha256 \
      -n "QAV Web Launcher" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null; then
    echo "sign: signing $file failed" >&2
    exit 1
  fi
  mv -f "$signed" "$file"
  signed=""
  echo "sign: signed $file" >&2
done
